// Decoding speed of the JPEG, PNG and TIFF decoders on pictures in memory. The pictures are
// made at start-up by libjpeg itself and by re-encoding, so nothing large is stored.
// Run: build/release/bench/codec_lib_bench [--benchmark_filter=Jpeg]
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include "codecs/decoders.h"

namespace {

// A 1920x1080 picture with detail in it, so the entropy decoder has work to do.
std::vector<std::uint8_t> makeJpeg(int width, int height, bool progressive)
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
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = 12345;
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            row[3 * x] = static_cast<JSAMPLE>((x * 255 / width + (noise >> 28)) & 0xFF);
            row[3 * x + 1] = static_cast<JSAMPLE>((y * 255 / height) ^ ((x / 16) & 0x1F));
            row[3 * x + 2] = static_cast<JSAMPLE>(((x + y) / 4 + (noise >> 29)) & 0xFF);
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

std::vector<std::uint8_t> readFixture(const std::string& name)
{
    std::ifstream in(std::string(VISTORRA_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decodeLoop(benchmark::State& state, const std::vector<std::uint8_t>& bytes,
                vistorra::DecodeStatus (*decode)(std::span<const std::uint8_t>, vistorra::Bitmap&))
{
    for (auto _ : state) {
        vistorra::Bitmap bitmap;
        if (decode(bytes, bitmap) != vistorra::DecodeStatus::Ok) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap.fileBytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_JpegBaseline1080p(benchmark::State& state)
{
    static const auto bytes = makeJpeg(1920, 1080, false);
    decodeLoop(state, bytes, vistorra::decodeJpeg);
}
BENCHMARK(BM_JpegBaseline1080p)->Unit(benchmark::kMillisecond);

void BM_JpegProgressive1080p(benchmark::State& state)
{
    static const auto bytes = makeJpeg(1920, 1080, true);
    decodeLoop(state, bytes, vistorra::decodeJpeg);
}
BENCHMARK(BM_JpegProgressive1080p)->Unit(benchmark::kMillisecond);

void BM_PngRgbaSmall(benchmark::State& state)
{
    static const auto bytes = readFixture("png/rgba.png");
    decodeLoop(state, bytes, vistorra::decodePng);
}
BENCHMARK(BM_PngRgbaSmall)->Unit(benchmark::kMicrosecond);

void BM_TiffG4Small(benchmark::State& state)
{
    static const auto bytes = readFixture("tiff/g4.tif");
    decodeLoop(state, bytes, vistorra::decodeTiff);
}
BENCHMARK(BM_TiffG4Small)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
