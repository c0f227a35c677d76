#pragma once
// One decode function per format family, all with the same contract:
// - input: the file's bytes (and, for a decoder that streams, the hooks that read them in;
//   see codecs/decode_input.h); limits: the largest picture and the most memory the decode
//   may take (codecs/decode_limits.h), checked right after the header, before any allocation
//   of the picture's size;
// - on success: Ok, and out holds the whole bitmap file;
// - on failure: the reason, and out is empty. Nothing throws, nothing is read outside the
//   input, and nothing larger than the limits is allocated.

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"
#include "codecs/decode_input.h"
#include "codecs/decode_limits.h"
#include "codecs/decode_status.h"

namespace vistorra {

// The one signature of every decoder; the declarations below are made with it.
using DecodeFunction = DecodeStatus(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out);

DecodeFunction decodeBmp;      // bmp, rle, dib
DecodeFunction decodeIco;      // ico
DecodeFunction decodeWmf;      // wmf
DecodeFunction decodeEmf;      // emf
DecodeFunction decodeJpeg;     // jfif, jpg, jpe, jpeg: streams its input
DecodeFunction decodeTga;      // win, vst, vda, tga, icb
DecodeFunction decodeTiff;     // tiff, tif, fax
DecodeFunction decodeEps;      // eps
DecodeFunction decodePcx;      // pcx, pcc, scr
DecodeFunction decodeRla;      // rpf, rla
DecodeFunction decodeSgi;      // sgi, rgba, rgb, bw
DecodeFunction decodePsd;      // psd, pdd
DecodeFunction decodePnm;      // ppm, pgm, pbm
DecodeFunction decodeAutodesk; // cel, pic
DecodeFunction decodePcd;      // pcd
DecodeFunction decodeCut;      // cut
DecodeFunction decodePsp;      // psp
DecodeFunction decodePng;      // png

// A PNG drawn onto a white 24-bit bitmap, whatever layout it would decode into (the images
// inside icons).
DecodeFunction decodePngOverWhite;

} // namespace vistorra
