#include "codecs/streamed_input.h"

namespace vistorra {
namespace {

thread_local StreamedInputHooks currentHooks;

} // namespace

ScopedStreamedInputHooks::ScopedStreamedInputHooks(const StreamedInputHooks& hooks) : previous_(currentHooks)
{
    currentHooks = hooks;
}

ScopedStreamedInputHooks::~ScopedStreamedInputHooks()
{
    currentHooks = previous_;
}

bool loadStreamedInput(const std::uint8_t* begin, std::size_t length)
{
    if (currentHooks.load == nullptr || length == 0) {
        return true;
    }
    return currentHooks.load(currentHooks.context, begin, length);
}

void reportConsumedInput(const std::uint8_t* begin, std::size_t length)
{
    if (currentHooks.consumed != nullptr && length > 0) {
        currentHooks.consumed(currentHooks.context, begin, length);
    }
}

} // namespace vistorra
