#pragma once
// A decoder that reads its input strictly from front to back can tell how much of it it has
// finished with. Whoever owns the input may then drop those bytes from memory while the
// decode goes on: a large JPEG then never sits in memory whole beside its bitmap. Reports go
// to the listener installed on the calling thread, if any, and cost nothing otherwise. A
// decoder that hands part of its own input to another decoder and reads that part again
// afterwards installs a null listener around the call.

#include <cstddef>
#include <cstdint>

namespace vistorra {

using ConsumedInputListener = void (*)(void* context, const std::uint8_t* begin, std::size_t length);

// Installs a listener for decodes on this thread while it lives (the previous one returns
// afterwards).
class ScopedConsumedInputListener {
public:
    ScopedConsumedInputListener(ConsumedInputListener listener, void* context);
    ~ScopedConsumedInputListener();
    ScopedConsumedInputListener(const ScopedConsumedInputListener&) = delete;
    ScopedConsumedInputListener& operator=(const ScopedConsumedInputListener&) = delete;

private:
    ConsumedInputListener previousListener_;
    void* previousContext_;
};

// Called by a decoder: it will never read [begin, begin + length) again.
void reportConsumedInput(const std::uint8_t* begin, std::size_t length);

} // namespace vistorra
