#pragma once
// A streamed input for decoder tests, standing in for the program's file that is read in as a
// decoder asks: its bytes start spoilt and become the file's only when loaded, and are spoilt
// again when given back, so that a decoder reading a byte outside what it loaded decodes
// something else. It counts what is in memory at once, as the program's file would hold it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/decode_input.h"

namespace vistorra::testing {

class StreamedInputDouble final : public StreamedInput {
public:
    static constexpr std::uint8_t kSpoilt = 0xA5;

    explicit StreamedInputDouble(const std::vector<std::uint8_t>& file)
        : file_(&file), bytes_(file.size(), kSpoilt), present_(file.size(), false)
    {
    }

    DecodeInput input() { return {bytes_, this, nullptr}; }

    // Loads reaching past this offset fail, as they do once the file has shrunk.
    std::size_t refuseFrom = SIZE_MAX;

    bool load(const std::uint8_t* begin, std::size_t length) override
    {
        std::size_t offset = 0;
        if (!within(begin, length, offset)) {
            outside = true;
            return false;
        }
        if (offset + length > refuseFrom) {
            return false;
        }
        loadedBytes += length;
        std::memcpy(bytes_.data() + offset, file_->data() + offset, length);
        for (std::size_t i = offset; i < offset + length; ++i) {
            resident += present_[i] ? 0 : 1;
            present_[i] = true;
        }
        peakResident = std::max(peakResident, resident);
        return true;
    }

    void consumed(const std::uint8_t* begin, std::size_t length) override
    {
        std::size_t offset = 0;
        if (!within(begin, length, offset)) {
            outside = true;
            return;
        }
        givenBack += length;
        std::memset(bytes_.data() + offset, kSpoilt, length);
        for (std::size_t i = offset; i < offset + length; ++i) {
            resident -= present_[i] ? 1 : 0;
            present_[i] = false;
        }
    }

    std::size_t loadedBytes = 0;  // every load counted, loads again included
    std::size_t givenBack = 0;    // every range reported consumed
    std::size_t resident = 0;     // bytes loaded and not given back since
    std::size_t peakResident = 0; // the most there were at once
    bool outside = false;         // a range reported that is not within the input

private:
    bool within(const std::uint8_t* begin, std::size_t length, std::size_t& offset) const
    {
        const auto start = reinterpret_cast<std::uintptr_t>(bytes_.data());
        const auto at = reinterpret_cast<std::uintptr_t>(begin);
        if (at < start || at - start > bytes_.size()) {
            return false;
        }
        offset = static_cast<std::size_t>(at - start);
        return length <= bytes_.size() - offset;
    }

    const std::vector<std::uint8_t>* file_;
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> present_;
};

} // namespace vistorra::testing
