#pragma once
// What a decoder reads: the picture file's bytes, and what else the program can lend it.
//
// Streaming: a decoder that reads its input strictly from front to back (JPEG) tells the owner
// of the bytes which ones it is about to read, so that they may be read in from the file only
// then, and which ones it has finished with, so that they may leave memory while the decode
// goes on. A large JPEG file then never sits in memory whole beside its bitmap. Without a
// stream the whole input is present.
//
// Services: a format may keep part of a picture in a file beside it (a Dr. Halo palette), and
// an EPS file without a preview is a PostScript program that only a sandboxed interpreter may
// draw. Both come from the program; fuzz targets and most tests have neither.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/decode_status.h"

namespace vistorra {

class Bitmap;
struct DecodeLimits;

class StreamedInput {
public:
    // Fills in [begin, begin + length) of the input before the decoder first reads it; false
    // when those bytes cannot be had (the file shrank or failed), and the decoder then takes
    // its input as ending there. The ranges may come in any order (a table at the file's end
    // first), and a range given back may be asked for again.
    virtual bool load(const std::uint8_t* begin, std::size_t length) = 0;
    // The decoder will not read [begin, begin + length) again unless it loads it again first.
    virtual void consumed(const std::uint8_t* begin, std::size_t length) = 0;

protected:
    ~StreamedInput() = default;
};

// A metafile for the system's own player, where the system has one (Windows): its records and
// where they land on a white 24-bit bitmap of width × height pixels.
struct SystemMetafile {
    enum class Kind {
        Enhanced, // a whole enhanced metafile
        Windows,  // a Windows metafile from its standard header on (a placeable one's first 22 bytes left out)
    };
    Kind kind = Kind::Enhanced;
    std::span<const std::uint8_t> records;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Enhanced: the part of the reference device's surface, in its pixels, that fills the
    // bitmap, and the device's dots per inch. A Windows metafile fills the bitmap with the
    // window its records set.
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double deviceDpiX = 96;
    double deviceDpiY = 96;
};

class DecodeServices {
public:
    virtual ~DecodeServices() = default;
    // The file beside the picture with the same name and the given extension (without the
    // dot, matched as the picture's own extension is cased), read whole into out. False when
    // there is none, it cannot be read, or it is larger than maxBytes.
    virtual bool readCompanionFile(std::string_view extension, std::uint64_t maxBytes,
                                   std::vector<std::uint8_t>& out) const;
    // Draws a PostScript document (an EPS file's program) onto a white 24-bit bitmap at its
    // bounding box's size. Unsupported when no interpreter can be run safely here.
    virtual DecodeStatus renderPostScript(std::span<const std::uint8_t> document, const DecodeLimits& limits,
                                          Bitmap& out) const;
    // Draws a metafile with the system's own player. Unsupported where there is none: on Linux
    // the metafile decoders draw with their own players.
    virtual DecodeStatus playMetafile(const SystemMetafile& metafile, const DecodeLimits& limits, Bitmap& out) const;
};

struct DecodeInput {
    DecodeInput() = default;
    DecodeInput(std::span<const std::uint8_t> data) : bytes(data) {}
    // Any contiguous bytes (a vector, an array) that outlive the decode.
    template <typename Bytes>
    requires std::convertible_to<const Bytes&, std::span<const std::uint8_t>> DecodeInput(const Bytes& data)
        : bytes(std::span<const std::uint8_t>(data))
    {
    }
    DecodeInput(std::span<const std::uint8_t> data, StreamedInput* stream, const DecodeServices* with)
        : bytes(data), streamed(stream), services(with)
    {
    }

    // The whole file's address range; with a stream, only what load() has filled in is valid.
    std::span<const std::uint8_t> bytes;
    StreamedInput* streamed = nullptr;
    const DecodeServices* services = nullptr;

    bool load(const std::uint8_t* begin, std::size_t length) const
    {
        return streamed == nullptr || length == 0 || streamed->load(begin, length);
    }
    void consumed(const std::uint8_t* begin, std::size_t length) const
    {
        if (streamed != nullptr && length > 0) {
            streamed->consumed(begin, length);
        }
    }
    // The same services over a part of this input that is wholly present (an embedded image).
    DecodeInput embedded(std::span<const std::uint8_t> part) const { return {part, nullptr, services}; }
};

// Walks a streamed input front to back for a decoder that reads it in order: each window of
// kWindow bytes is loaded before the decoder first reads into it, and what lies behind the
// decoder is given back a window at a time. A decoder that reads ranges in the order of their
// starts but skips parts of the input moves the window across the gaps. Without a stream it
// does nothing.
class ForwardWindow {
public:
    static constexpr std::size_t kWindow = std::size_t{1} << 20;

    explicit ForwardWindow(const DecodeInput& input) : input_(input) {}

    // Makes the input's first `end` bytes present; false when they cannot be had.
    bool reach(std::size_t end)
    {
        if (end > input_.bytes.size()) {
            return false;
        }
        if (end <= loaded_) {
            return true;
        }
        const std::size_t next = std::min(input_.bytes.size(), std::max(end, loaded_ + kWindow));
        if (!input_.load(input_.bytes.data() + loaded_, next - loaded_)) {
            return false;
        }
        loaded_ = next;
        return true;
    }
    // Makes [begin, end) present. When begin lies beyond what is loaded, or before what is
    // kept, what is kept is given back and the window starts anew at begin: the bytes between
    // are not read.
    bool reach(std::size_t begin, std::size_t end)
    {
        if (begin > end || end > input_.bytes.size()) {
            return false;
        }
        if (begin > loaded_ || begin < released_) {
            input_.consumed(input_.bytes.data() + released_, loaded_ - released_);
            released_ = loaded_ = begin;
        }
        return reach(end);
    }
    // The decoder will not read the input's first `position` bytes again (but what it loads
    // anew with reach(begin, end)).
    void release(std::size_t position)
    {
        if (position >= released_ + kWindow && position <= loaded_) {
            input_.consumed(input_.bytes.data() + released_, position - released_);
            released_ = position;
        }
    }

private:
    const DecodeInput& input_;
    std::size_t loaded_ = 0;
    std::size_t released_ = 0;
};

} // namespace vistorra
