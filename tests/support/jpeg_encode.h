#pragma once
// Test pictures encoded with libjpeg: a smooth gradient as a camera would make it, or with
// noise, which compresses badly and so makes a large file from a small picture.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace vistorra::testing {

enum class JpegSampling { Yuv420, Yuv422, Yuv444, Grey };
enum class JpegScans { Baseline, Progressive, OneScanPerComponent };

struct JpegOptions {
    int quality = 95;
    bool noise = false;
    JpegSampling sampling = JpegSampling::Yuv420;
    JpegScans scans = JpegScans::Baseline;
};

inline std::vector<std::uint8_t> encodeJpeg(int width, int height, const JpegOptions& options = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.sampling == JpegSampling::Grey) {
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    } else {
        info.comp_info[0].h_samp_factor = options.sampling == JpegSampling::Yuv444 ? 1 : 2;
        info.comp_info[0].v_samp_factor = options.sampling == JpegSampling::Yuv420 ? 2 : 1;
    }
    jpeg_scan_info perComponent[3];
    if (options.scans == JpegScans::Progressive) {
        jpeg_simple_progression(&info);
    } else if (options.scans == JpegScans::OneScanPerComponent && info.num_components > 1) {
        for (int i = 0; i < info.num_components; ++i) {
            perComponent[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
        }
        info.scan_info = perComponent;
        info.num_scans = info.num_components;
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t random = 1;
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>(width > 1 ? x * 255 / (width - 1) : 0);
            row[3 * x + 1] = static_cast<JSAMPLE>(height > 1 ? y * 255 / (height - 1) : 0);
            row[3 * x + 2] = 128;
            if (options.noise) {
                random = random * 1103515245u + 12345u;
                row[3 * x] = static_cast<JSAMPLE>(random >> 24);
                row[3 * x + 2] = static_cast<JSAMPLE>(random >> 16);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

} // namespace vistorra::testing
