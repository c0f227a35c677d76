#include "wallpaper/prepare.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/decode_status.h"
#include "codecs/format_registry.h"
#include "platform/read_file.h"
#include "settings/ascii_case.h"
#include "util/error.h"
#include "util/memory_advice.h"
#include "util/path.h"

namespace vistorra {
namespace {

// No picture file that can become a BMP (at most 4 GiB) is larger than this; a bigger one is
// not worth reading into memory.
constexpr std::uint64_t kMaxPictureFileSize = std::numeric_limits<std::uint32_t>::max();

// A companion file (a palette beside its picture) is small; a larger one is not one.
constexpr std::uint64_t kMaxCompanionFileSize = 1u << 20;

// The picture's file, read in as a streaming decoder asks for it and dropped behind it; a
// part asked for again, or out of order, is read from the file where it lies.
class StreamedFile final : public StreamedInput {
public:
    explicit StreamedFile(FileLoader& file) : file_(file) {}
    bool load(const std::uint8_t* begin, std::size_t length) override
    {
        return file_.loadRange(static_cast<std::size_t>(begin - file_.bytes().data()), length);
    }
    void consumed(const std::uint8_t* begin, std::size_t length) override { discardPages(begin, length); }

private:
    FileLoader& file_;
};

// Companion files are looked for beside the picture, their extension cased as the picture's
// own first ("a.CUT" comes with "a.PAL", "a.Cut" with "a.Pal"), then in lower and in upper case;
// the rest is the system's.
class PictureServices final : public DecodeServices {
public:
    PictureServices(Files& files, const std::string& picturePath, std::string_view extension,
                    const DecodeServices& system)
        : files_(files), picturePath_(picturePath), extension_(extension), system_(system)
    {
    }

    bool readCompanionFile(std::string_view extension, std::uint64_t maxBytes,
                           std::vector<std::uint8_t>& out) const override
    {
        std::string likePicture(extension);
        std::string lower(extension);
        std::string upper(extension);
        for (std::size_t i = 0; i < extension.size(); ++i) {
            const char model = extension_[std::min(i, extension_.size() - 1)];
            likePicture[i] = model == upperAscii(model) ? upperAscii(extension[i]) : lowerAscii(extension[i]);
            lower[i] = lowerAscii(extension[i]);
            upper[i] = upperAscii(extension[i]);
        }
        const std::string stem = picturePath_.substr(0, picturePath_.size() - extension_.size());
        const std::string candidates[] = {likePicture, lower, upper};
        for (std::size_t i = 0; i < std::size(candidates); ++i) {
            const bool triedAlready = std::find(candidates, candidates + i, candidates[i]) != candidates + i;
            if (!triedAlready && readCompanion(stem + candidates[i], maxBytes, out)) {
                return true;
            }
        }
        return false;
    }

    DecodeStatus renderPostScript(std::span<const std::uint8_t> document, const DecodeLimits& limits,
                                  Bitmap& out) const override
    {
        return system_.renderPostScript(document, limits, out);
    }

    DecodeStatus playMetafile(const SystemMetafile& metafile, const DecodeLimits& limits, Bitmap& out) const override
    {
        return system_.playMetafile(metafile, limits, out);
    }

private:
    bool readCompanion(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) const
    {
        const std::uint64_t limit = maxBytes < kMaxCompanionFileSize ? maxBytes : kMaxCompanionFileSize;
        try {
            return readWholeFile(files_, path, limit, out) == ReadFileResult::Ok;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    Files& files_;
    const std::string& picturePath_;
    std::string_view extension_; // without the dot
    const DecodeServices& system_;
};

Bitmap decodePicture(Files& files, const std::string& picturePath, const PreparationContext& context)
{
    const std::string_view extension = path::extension(picturePath);
    const FormatRow* format = extension.empty() ? nullptr : findFormat(extension);
    if (format == nullptr) {
        throw PictureError(DecodeStatus::Unsupported, "no decoder for \"" + picturePath + "\"");
    }
    FileLoader file;
    ReadFileResult read = file.open(files, picturePath, kMaxPictureFileSize);
    if (read == ReadFileResult::Ok && !format->streamsInput) {
        read = file.loadAll();
    }
    if (read != ReadFileResult::Ok) {
        const DecodeStatus status = read == ReadFileResult::TooLarge ? DecodeStatus::TooLarge : DecodeStatus::Io;
        throw PictureError(status, "cannot read \"" + picturePath + "\"");
    }
    // A decoder that streams has the file read in just ahead of it, and the bytes it is done
    // with leave memory at once: a large picture is never held whole twice over, as its file
    // and as its bitmap.
    StreamedFile streamed(file);
    const PictureServices services(files, picturePath, extension, context.system);
    const DecodeInput input(file.bytes(), format->streamsInput ? &streamed : nullptr, &services);
    Bitmap bitmap;
    const DecodeStatus status = format->decode(input, context.limits, bitmap);
    if (status != DecodeStatus::Ok || bitmap.empty()) {
        const DecodeStatus reported = status == DecodeStatus::Ok ? DecodeStatus::Corrupt : status;
        throw PictureError(reported, "\"" + picturePath + "\": " + toString(reported));
    }
    return bitmap;
}

} // namespace

const DecodeServices& nothingLent()
{
    static const DecodeServices nothing;
    return nothing;
}

Bitmap PrepareWallpaperBitmap(Files& files, const std::string& picturePath, const std::string& programDir,
                              const PreparationContext& context)
{
    const std::string target = programDir + kPreparedFileName;
    // The picture is in memory before the prepared file is touched, so the picked file may be
    // the prepared file itself.
    Bitmap bitmap = decodePicture(files, picturePath, context);
    if (context.abandoned && context.abandoned->load()) {
        throw Error("The preparation was abandoned");
    }
    const auto bytes = bitmap.fileBytes();
    const auto result =
        files.replace(target, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, Durability::NoSync);
    switch (result) {
    case AtomicWriteResult::Ok:
        break;
    case AtomicWriteResult::CannotCreate:
        throw Error(formatMessage("Cannot create file %s", target));
    case AtomicWriteResult::WriteFailed:
        throw Error("Stream write error");
    case AtomicWriteResult::RenameFailed:
        throw Error(formatMessage("Cannot create file %s", target));
    }
    return bitmap;
}

} // namespace vistorra
