#include "codecs/decode_status.h"

namespace vistorra {

const char* toString(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::Ok:
        return "ok";
    case DecodeStatus::Truncated:
        return "the picture data is truncated";
    case DecodeStatus::Corrupt:
        return "the picture data is corrupt";
    case DecodeStatus::Unsupported:
        return "this kind of picture is not supported";
    case DecodeStatus::TooLarge:
        return "the picture is too large";
    case DecodeStatus::Io:
        return "the picture file cannot be read";
    }
    return "unknown decode status";
}

} // namespace vistorra
