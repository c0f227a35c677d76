#include "wallpaper/prepare.h"

#include <limits>

#include "codecs/bitmap.h"
#include "codecs/decode_status.h"
#include "codecs/format_registry.h"
#include "codecs/streamed_input.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/memory_advice.h"
#include "util/read_file.h"
#include "wallpaper/picture_extensions.h"

namespace vistorra {
namespace {

// No picture file that can become a BMP (at most 4 GiB) is larger than this; a bigger one is
// not worth reading into memory.
constexpr std::uint64_t kMaxPictureFileSize = std::numeric_limits<std::uint32_t>::max();

std::string_view baseName(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Bitmap decodePicture(const std::string& picturePath)
{
    const std::string_view extension = extensionOf(baseName(picturePath));
    const FormatRow* format = extension.size() > 1 ? findFormat(extension.substr(1)) : nullptr;
    if (format == nullptr) {
        throw PictureError(DecodeStatus::Unsupported, "no decoder for \"" + picturePath + "\"");
    }
    FileLoader file;
    ReadFileResult read = file.open(picturePath, kMaxPictureFileSize);
    if (read == ReadFileResult::Ok && !format->streamsInput) {
        read = file.loadAll();
    }
    if (read != ReadFileResult::Ok) {
        const DecodeStatus status = read == ReadFileResult::TooLarge ? DecodeStatus::TooLarge : DecodeStatus::Io;
        throw PictureError(status, "cannot read \"" + picturePath + "\"");
    }
    const std::span<const std::uint8_t> bytes = file.bytes();
    Bitmap bitmap;
    // A decoder that streams has the file read in just ahead of it, and the bytes it is done
    // with leave memory at once: a large picture is never held whole twice over, as its file
    // and as its bitmap.
    StreamedInputHooks hooks;
    hooks.context = &file;
    hooks.load = [](void* context, const std::uint8_t* begin, std::size_t length) {
        auto* loader = static_cast<FileLoader*>(context);
        const auto end = static_cast<std::size_t>(begin - loader->bytes().data()) + length;
        return loader->loadUpTo(end);
    };
    hooks.consumed = [](void*, const std::uint8_t* begin, std::size_t length) { discardPages(begin, length); };
    const ScopedStreamedInputHooks streaming(hooks);
    const DecodeStatus status = format->decode(bytes, bitmap);
    if (status != DecodeStatus::Ok || bitmap.empty()) {
        const DecodeStatus reported = status == DecodeStatus::Ok ? DecodeStatus::Corrupt : status;
        throw PictureError(reported, "\"" + picturePath + "\": " + toString(reported));
    }
    return bitmap;
}

} // namespace

void PrepareWallpaperBitmap(const std::string& picturePath, const std::string& programDir)
{
    const std::string target = programDir + kPreparedFileName;
    // The picture is in memory before the prepared file is touched, so the picked file may be
    // the prepared file itself.
    const Bitmap bitmap = decodePicture(picturePath);
    const auto bytes = bitmap.fileBytes();
    const auto result = writeFileAtomically(
        target, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, Durability::NoSync);
    switch (result) {
    case AtomicWriteResult::Ok:
        return;
    case AtomicWriteResult::CannotCreate:
        throw Error(formatMessage("Cannot create file %s", target));
    case AtomicWriteResult::WriteFailed:
        throw Error("Stream write error");
    case AtomicWriteResult::RenameFailed:
        throw Error(formatMessage("Cannot create file %s", target));
    }
}

} // namespace vistorra
