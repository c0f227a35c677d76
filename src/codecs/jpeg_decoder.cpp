// JPEG through the libjpeg API (libjpeg-turbo). libjpeg reports fatal errors by calling
// error_exit, which must not return: here it longjmps back into the step of JpegFormat that
// is running, and nothing else in this file holds a resource across that jump. The decoder
// object itself is owned by Decompressor, whose destructor releases every libjpeg allocation.
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include "codecs/decoders.h"
#include "codecs/jpeg_coefficients_in_bitmap.h"
#include "codecs/picture_format.h"

namespace vistorra {
namespace {

// Every scan of a progressive picture is a pass over the whole coefficient buffer, and a scan
// can be a few bytes long: a small file with thousands of scans would keep us busy for hours.
// Real encoders write at most a few dozen.
constexpr int kMaxScans = 100;

// The whole-picture coefficient buffer of progressive and multi-scan pictures (2 bytes per
// sample of each component) is sized from the header alone. Most of it lives inside the bitmap
// (see jpeg_coefficients_in_bitmap.h); a picture whose remainder needs more than this is
// refused rather than risk the machine. libjpeg counts it in a long, which has 32 bits on
// Windows: a byte less there.
constexpr long long kMaxCoefficientMemory = 2048LL * 1024 * 1024;
constexpr long kMaxLibjpegMemory = kMaxCoefficientMemory > LONG_MAX ? LONG_MAX
                                                                    : static_cast<long>(kMaxCoefficientMemory);

// More warnings than this means the data is garbage, however libjpeg recovers from each.
constexpr int kMaxWarnings = 1000;

// Huffman coding spends at least one bit on every 8x8 block: the DC code of a baseline block or
// of a progressive picture's first scan. A file shorter than that for the size its header
// claims cannot hold the picture, and is refused before the bitmap is allocated. (Arithmetic
// coding can spend less, so it is not held to this.)
bool dataCanHoldPicture(const jpeg_decompress_struct& info, std::size_t fileSize)
{
    if (info.arith_code) {
        return true;
    }
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
    }
    return blocks / 8 <= fileSize;
}

struct ErrorState {
    jpeg_error_mgr manager; // first: libjpeg sees only this part
    std::jmp_buf jump;
    DecodeStatus status = DecodeStatus::Corrupt;
    int warnings = 0;
    // Scans read to their end, as the progress monitor sees them, and whether the data has
    // ended before the end marker.
    int completeScans = 0;
    bool inputEnded = false;
};

[[noreturn]] void fail(j_common_ptr info, DecodeStatus status)
{
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    state->status = status;
    std::longjmp(state->jump, 1);
}

[[noreturn]] void onError(j_common_ptr info)
{
    switch (info->err->msg_code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: // over max_memory_to_use: libjpeg-turbo has no temporary files
        fail(info, DecodeStatus::TooLarge);
    case JERR_INPUT_EMPTY:
        fail(info, DecodeStatus::Truncated);
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
        fail(info, DecodeStatus::Unsupported);
    default:
        fail(info, DecodeStatus::Corrupt);
    }
}

// Warnings about lost picture data end the decode: a wallpaper with grey or smeared blocks is
// worse than another pick. Warnings about metadata (unknown JFIF revision, a bad ICC marker,
// stray bytes between markers) leave the pixels intact and are let through.
//
// Data that ends early is the exception once a whole scan has been read (a progressive photo
// cut short): the picture is drawn from the scans that are there, the scan that was cut off
// counting as far as it goes, as the system's JPEG decoder shows it. Cut off in its first
// scan, or in a picture of one scan, it is Truncated.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0) {
        return; // trace messages
    }
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
        if (state->completeScans == 0) {
            fail(info, DecodeStatus::Truncated);
        }
        state->inputEnded = true;
        return;
    case JWRN_HIT_MARKER: // the end marker offered in place of the missing data
        if (state->inputEnded) {
            return;
        }
        fail(info, DecodeStatus::Corrupt);
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        fail(info, DecodeStatus::Corrupt);
    default:
        if (++state->warnings > kMaxWarnings) {
            fail(info, DecodeStatus::Corrupt);
        }
    }
}

void silent(j_common_ptr) {}

// Called before each step of reading the input: a scan whose last row of blocks is in is
// complete.
void onProgress(j_common_ptr info)
{
    if (!info->is_decompressor) {
        return;
    }
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        fail(info, DecodeStatus::Corrupt);
    }
    auto* state = reinterpret_cast<ErrorState*>(info->err);
    if (!state->inputEnded && decompress->input_iMCU_row >= decompress->total_iMCU_rows &&
        decompress->input_scan_number > state->completeScans) {
        state->completeScans = decompress->input_scan_number;
    }
}

// libjpeg reads the bytes through a window of this size: each window is loaded just before
// libjpeg enters it and reported as consumed once it has left it (see codecs/decode_input.h).
constexpr std::size_t kInputWindow = std::size_t{1} << 20;

struct WindowSource {
    jpeg_source_mgr manager; // first: libjpeg sees only this part
    const DecodeInput* input = nullptr;
    std::span<const std::uint8_t> data;
    std::size_t windowStart = 0;
    std::size_t windowEnd = 0;
};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<WindowSource*>(info->src);
    const std::size_t left = source->data.size() - source->windowEnd;
    const std::size_t next = left < kInputWindow ? left : kInputWindow;
    if (next == 0 || !source->input->load(source->data.data() + source->windowEnd, next)) {
        // As libjpeg's own memory source does: warn (which ends the decode, see onMessage) and
        // offer an end marker.
        static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEnd;
        source->manager.bytes_in_buffer = sizeof kEnd;
        return TRUE;
    }
    source->input->consumed(source->data.data() + source->windowStart, source->windowEnd - source->windowStart);
    source->windowStart = source->windowEnd;
    source->windowEnd += next;
    source->manager.next_input_byte = source->data.data() + source->windowStart;
    source->manager.bytes_in_buffer = source->windowEnd - source->windowStart;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0) {
        return;
    }
    auto skip = static_cast<std::size_t>(count);
    jpeg_source_mgr* manager = info->src;
    while (skip > manager->bytes_in_buffer) {
        skip -= manager->bytes_in_buffer;
        fillInput(info);
    }
    manager->next_input_byte += skip;
    manager->bytes_in_buffer -= skip;
}

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorState errors{};
    jpeg_progress_mgr progress{};
    WindowSource source{};
    JpegCoefficientsInBitmap coefficients{};
    bool created = false;

    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor()
    {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

// CMYK as Adobe writes it is inverted (0 is full ink), and YCCK decodes to the same. Without
// the Adobe marker the samples are taken as plain ink amounts.
void cmykToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

// libjpeg's errors jump back to the setjmp of the step that is running: each step sets its
// own. Everything between a setjmp and its return is plain C state, so a longjmp out of
// libjpeg skips no destructor; row buffers come from libjpeg's own pools, freed by
// jpeg_destroy_decompress.
class JpegFormat final : public PictureFormat {
public:
    JpegFormat(const DecodeInput& input, const DecodeLimits& limits) : input_(input), limits_(limits) {}

    DecodeStatus readHeader(PictureHeader& header) override
    {
        if (input_.bytes.size() < 4) {
            return DecodeStatus::Truncated;
        }
        jpeg_decompress_struct* info = &d_.info;
        info->err = jpeg_std_error(&d_.errors.manager);
        d_.errors.manager.error_exit = onError;
        d_.errors.manager.emit_message = onMessage;
        d_.errors.manager.output_message = silent;
        if (setjmp(d_.errors.jump)) {
            return d_.errors.status;
        }
        jpeg_create_decompress(info);
        d_.created = true;
        info->mem->max_memory_to_use = kMaxLibjpegMemory;
        d_.progress.progress_monitor = onProgress;
        info->progress = &d_.progress;

        d_.source.input = &input_;
        d_.source.data = input_.bytes;
        d_.source.manager.init_source = initSource;
        d_.source.manager.fill_input_buffer = fillInput;
        d_.source.manager.skip_input_data = skipInput;
        d_.source.manager.resync_to_restart = jpeg_resync_to_restart;
        d_.source.manager.term_source = termSource;
        info->src = &d_.source.manager;
        jpeg_read_header(info, TRUE);

        cmyk_ = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
        info->out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_BGR;
        jpeg_calc_output_dimensions(info);
        // The bitmap is allocated from the header alone, before libjpeg allocates anything large.
        header.width = info->output_width;
        header.height = info->output_height;
        header.bitsPerPixel = 24;
        return DecodeStatus::Ok;
    }
    DecodeStatus checkData(const PictureHeader&) override
    {
        return dataCanHoldPicture(d_.info, input_.bytes.size()) ? DecodeStatus::Ok : DecodeStatus::Corrupt;
    }
    DecodeStatus decodePixels(Bitmap& out, std::span<std::uint8_t>) override
    {
        jpeg_decompress_struct* info = &d_.info;
        if (setjmp(d_.errors.jump)) {
            return d_.errors.status;
        }
        // What libjpeg may take for itself beyond the bitmap (coefficient buffers that do not
        // fit in the bitmap's rows, see codecs/jpeg_coefficients_in_bitmap.h) counts against
        // the limits.
        const std::uint64_t beyondBitmap = limits_.maxAllocation - out.fileBytes().size();
        if (beyondBitmap < static_cast<std::uint64_t>(info->mem->max_memory_to_use)) {
            info->mem->max_memory_to_use = static_cast<long>(beyondBitmap);
        }
        placeJpegCoefficientsInBitmap(info, d_.coefficients, out);

        jpeg_start_decompress(info);
        if (cmyk_) {
            if (info->output_components != 4) {
                return DecodeStatus::Unsupported;
            }
            JSAMPARRAY scratch = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                            info->output_width * 4, 1);
            const bool inverted = info->saw_Adobe_marker;
            while (info->output_scanline < info->output_height) {
                const JDIMENSION y = info->output_scanline;
                if (jpeg_read_scanlines(info, scratch, 1) != 1) {
                    return DecodeStatus::Corrupt;
                }
                cmykToBgr(scratch[0], out.row(static_cast<std::int32_t>(y)), info->output_width, inverted);
            }
            finishJpegCoefficientsInBitmap(d_.coefficients, out);
            return DecodeStatus::Ok;
        }

        if (info->output_components != 3) {
            return DecodeStatus::Unsupported;
        }
        // Straight into the bitmap's rows, several at a time where the sampling lets libjpeg
        // emit more than one row per call.
        constexpr int kBatch = 16;
        JSAMPROW rows[kBatch];
        while (info->output_scanline < info->output_height) {
            const JDIMENSION first = info->output_scanline;
            const JDIMENSION left = info->output_height - first;
            const int count = left < kBatch ? static_cast<int>(left) : kBatch;
            for (int i = 0; i < count; ++i) {
                rows[i] = out.row(static_cast<std::int32_t>(first + static_cast<JDIMENSION>(i)));
            }
            if (jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(count)) == 0) {
                return DecodeStatus::Corrupt;
            }
        }
        finishJpegCoefficientsInBitmap(d_.coefficients, out);
        // jpeg_finish_decompress is left out on purpose: every pixel is in, and all it would do
        // is read to the end marker, failing pictures whose pixels are complete but whose end
        // marker is missing.
        return DecodeStatus::Ok;
    }

private:
    const DecodeInput& input_;
    const DecodeLimits& limits_;
    Decompressor d_;
    bool cmyk_ = false;
};

} // namespace

DecodeStatus decodeJpeg(const DecodeInput& input, const DecodeLimits& limits, Bitmap& out)
{
    JpegFormat format(input, limits);
    return runDecoder(format, limits, out);
}

} // namespace vistorra
