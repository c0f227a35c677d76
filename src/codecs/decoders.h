#pragma once
// One decode function per format family. Each takes the whole file's bytes and fills a
// Bitmap allocated at its final size; none reads outside data or throws.

#include <cstdint>
#include <span>

#include "codecs/bitmap.h"
#include "codecs/decode_status.h"

namespace vistorra {

DecodeStatus decodeBmp(std::span<const std::uint8_t> data, Bitmap& out);  // bmp, rle, dib
DecodeStatus decodeIco(std::span<const std::uint8_t> data, Bitmap& out);  // ico
// decodeJpeg streams through its input (codecs/streamed_input.h).
DecodeStatus decodeJpeg(std::span<const std::uint8_t> data, Bitmap& out); // jpg, jpeg, jpe, jfif
DecodeStatus decodePng(std::span<const std::uint8_t> data, Bitmap& out);  // png
DecodeStatus decodeTiff(std::span<const std::uint8_t> data, Bitmap& out); // tif, tiff, fax
DecodeStatus decodeEps(std::span<const std::uint8_t> data, Bitmap& out);  // eps: its TIFF preview
DecodeStatus decodeWmf(std::span<const std::uint8_t> data, Bitmap& out);  // wmf
DecodeStatus decodeEmf(std::span<const std::uint8_t> data, Bitmap& out);  // emf
DecodeStatus decodeTga(std::span<const std::uint8_t> data, Bitmap& out);  // tga, win, vst, vda, icb
DecodeStatus decodePcx(std::span<const std::uint8_t> data, Bitmap& out);  // pcx, pcc, scr
DecodeStatus decodeRla(std::span<const std::uint8_t> data, Bitmap& out);  // rla, rpf
DecodeStatus decodeSgi(std::span<const std::uint8_t> data, Bitmap& out);  // sgi, rgb, rgba, bw
DecodeStatus decodePsd(std::span<const std::uint8_t> data, Bitmap& out);  // psd, pdd
DecodeStatus decodePnm(std::span<const std::uint8_t> data, Bitmap& out);  // ppm, pgm, pbm
DecodeStatus decodeAutodesk(std::span<const std::uint8_t> data, Bitmap& out); // cel, pic
DecodeStatus decodePcd(std::span<const std::uint8_t> data, Bitmap& out);  // pcd
DecodeStatus decodeCut(std::span<const std::uint8_t> data, Bitmap& out);  // cut
DecodeStatus decodePsp(std::span<const std::uint8_t> data, Bitmap& out);  // psp

} // namespace vistorra
