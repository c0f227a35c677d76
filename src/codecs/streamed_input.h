#pragma once
// A decoder that reads its input strictly from front to back tells whoever owns the input two
// things: which bytes it is about to read, so the owner may fill them in only then, and which
// bytes it has finished with, so the owner may drop them from memory while the decode goes on.
// A large JPEG file then never sits in memory whole beside its bitmap. The hooks are those
// installed on the calling thread, if any; without hooks the whole input is taken as present.

#include <cstddef>
#include <cstdint>

namespace vistorra {

struct StreamedInputHooks {
    // Fills in [begin, begin + length) before the decoder first reads it; false when those bytes
    // cannot be had (the file shrank or failed), and the decoder then takes its input as ending
    // there.
    bool (*load)(void* context, const std::uint8_t* begin, std::size_t length) = nullptr;
    // The decoder will never read [begin, begin + length) again.
    void (*consumed)(void* context, const std::uint8_t* begin, std::size_t length) = nullptr;
    void* context = nullptr;
};

// Installs hooks for decodes on this thread while it lives (the previous ones return
// afterwards). A decoder that hands part of its own input to another decoder and reads that
// part again afterwards installs empty hooks around the call.
class ScopedStreamedInputHooks {
public:
    explicit ScopedStreamedInputHooks(const StreamedInputHooks& hooks);
    ~ScopedStreamedInputHooks();
    ScopedStreamedInputHooks(const ScopedStreamedInputHooks&) = delete;
    ScopedStreamedInputHooks& operator=(const ScopedStreamedInputHooks&) = delete;

private:
    StreamedInputHooks previous_;
};

// Called by a decoder before it first reads [begin, begin + length).
bool loadStreamedInput(const std::uint8_t* begin, std::size_t length);

// Called by a decoder: it will never read [begin, begin + length) again.
void reportConsumedInput(const std::uint8_t* begin, std::size_t length);

} // namespace vistorra
