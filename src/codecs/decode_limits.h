#pragma once
// How large a picture a decode may produce and how much memory it may take. The caller passes
// the limits; every decoder checks a picture's size against them right after reading its
// header, before it allocates anything of that size, and answers TooLarge beyond them.
//
// The defaults are what a BMP file can hold at all (its size fields are 32-bit); the program
// passes tighter limits tied to the machine's memory, and tests lower them to show the check.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "codecs/decode_status.h"

namespace vistorra {

struct BitmapLayout;

struct DecodeLimits {
    std::int64_t maxWidth = std::numeric_limits<std::int32_t>::max();
    std::int64_t maxHeight = std::numeric_limits<std::int32_t>::max();
    std::uint64_t maxPixels = std::numeric_limits<std::uint64_t>::max();
    // Bytes of the bitmap file and the decoder's own working buffers together.
    std::uint64_t maxAllocation = std::numeric_limits<std::uint32_t>::max();
};

// The limits the program decodes with on a machine of this much physical memory: the bitmap
// and the decoder's buffers together may take a quarter of it, and never more than 2 GiB. A
// 200-megapixel photo (600 MB as 24-bit) fits from 4 GiB of memory on; a picture file that
// unpacks to gigabytes (a decompression bomb) is refused before anything is allocated. A
// memory size of 0 (unknown) gives the 2 GiB.
DecodeLimits decodeLimitsForMemory(std::uint64_t physicalMemoryBytes);

// Ok when a picture of width × height fits the limits; Corrupt when a side is not positive,
// TooLarge when it exceeds a limit.
DecodeStatus checkPictureSize(const DecodeLimits& limits, std::int64_t width, std::int64_t height);

// Ok when a bitmap of this layout plus workingBytes of the decoder's own buffers fits the
// limits and the BMP format; TooLarge otherwise, Corrupt for an impossible layout.
DecodeStatus checkBitmapLimits(const DecodeLimits& limits, const BitmapLayout& layout, std::uint64_t workingBytes = 0);

// A decoder's working buffer. Allocation never throws: a buffer that cannot be had is an
// answer (TooLarge), not an exception. Contents start uninitialised unless zeroed.
template <typename T> class WorkBuffer {
public:
    // False when count elements cannot be allocated; the old contents are gone either way.
    bool allocate(std::size_t count)
    {
        data_.reset();
        size_ = 0;
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            return false;
        }
        data_.reset(new (std::nothrow) T[count]);
        if (!data_ && count > 0) {
            return false;
        }
        size_ = count;
        return true;
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

} // namespace vistorra
