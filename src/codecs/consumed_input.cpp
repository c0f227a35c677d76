#include "codecs/consumed_input.h"

namespace vistorra {
namespace {

thread_local ConsumedInputListener currentListener = nullptr;
thread_local void* currentContext = nullptr;

} // namespace

ScopedConsumedInputListener::ScopedConsumedInputListener(ConsumedInputListener listener, void* context)
    : previousListener_(currentListener), previousContext_(currentContext)
{
    currentListener = listener;
    currentContext = context;
}

ScopedConsumedInputListener::~ScopedConsumedInputListener()
{
    currentListener = previousListener_;
    currentContext = previousContext_;
}

void reportConsumedInput(const std::uint8_t* begin, std::size_t length)
{
    if (currentListener != nullptr && length > 0) {
        currentListener(currentContext, begin, length);
    }
}

} // namespace vistorra
