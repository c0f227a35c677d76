#!/bin/sh
# Writes the Photo CD fixtures here. ImageMagick writes image packs (the Base image at 768x512
# and the two smaller ones); a portrait picture it stores turned on its side with the pack's
# rotation set to a quarter turn. Beside each pack, x.png is ImageMagick's own decode of it
# (by default ImageMagick reads the Base image, the same as x.pcd[3]), kept as PNG, which is
# lossless and a tenth of the size of a PPM here.
# The crashers are cut from landscape.pcd or written by hand.
#
# Run from anywhere: sh tests/data/pcd/make_fixtures.sh   (needs imagemagick, python3)
set -eu
cd "$(dirname "$0")"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert

# Gradients and flat shapes with hard colour edges, so that chroma interpolation shows.
"$convert" -size 768x512 -define gradient:direction=east gradient:'#d02818-#1848e0' \
    -fill '#f0e040' -draw 'circle 300,250 300,380' \
    -fill '#10a040' -draw 'rectangle 500,60 720,200' \
    -fill white -draw 'rectangle 40,400 260,480' \
    -fill black -draw 'rectangle 600,380 700,500' \
    pcd:landscape.pcd
"$convert" -size 512x768 -define gradient:direction=south gradient:'#30c0b0-#a02070' \
    -fill '#ffd000' -draw 'rectangle 40,40 200,160' \
    -fill '#2030c0' -draw 'circle 256,500 256,620' \
    pcd:portrait.pcd
for name in landscape portrait; do
    "$convert" "$name.pcd" -depth 8 -define png:exclude-chunks=date,time "png:$name.png"
done

# The signature and the rotation byte are there, the Base image is not.
head -c 4096 landscape.pcd > crashers/truncated-no_base_image.pcd
# Cut in the middle of the Base image.
head -c 400000 landscape.pcd > crashers/truncated-half_base_image.pcd
# A sector of zeros where the signature belongs.
python3 -c "import sys; sys.stdout.buffer.write(bytes(4096))" > crashers/corrupt-no_signature.pcd
