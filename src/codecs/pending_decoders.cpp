// Formats whose decoders have not been written yet: every file of these kinds fails to
// decode, so the change operation picks another picture. Each function leaves this file when
// its format gets a decoder of its own.
#include "codecs/decoders.h"

namespace vistorra {

#define VISTORRA_PENDING_DECODER(name)                                                                                \
    DecodeStatus name(std::span<const std::uint8_t>, Bitmap&)                                                         \
    {                                                                                                                 \
        return DecodeStatus::Unsupported;                                                                             \
    }

VISTORRA_PENDING_DECODER(decodeWmf)
VISTORRA_PENDING_DECODER(decodeEmf)
VISTORRA_PENDING_DECODER(decodeTga)
VISTORRA_PENDING_DECODER(decodePcx)
VISTORRA_PENDING_DECODER(decodeRla)
VISTORRA_PENDING_DECODER(decodeSgi)
VISTORRA_PENDING_DECODER(decodePsd)
VISTORRA_PENDING_DECODER(decodePnm)
VISTORRA_PENDING_DECODER(decodeAutodesk)
VISTORRA_PENDING_DECODER(decodePcd)
VISTORRA_PENDING_DECODER(decodeCut)
VISTORRA_PENDING_DECODER(decodePsp)

#undef VISTORRA_PENDING_DECODER

} // namespace vistorra
