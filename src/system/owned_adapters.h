#pragma once
// One system's adapters, owned together with the Platform made of them once, for
// makeSystemAdapters(). A system names its adapters in a struct with the members files, clock,
// lister, system, folders, collation, settingsCodePage, timeFormat, pictureExtensions and lent
// (what it lends the decoders); the decode limits follow the machine's memory everywhere.

#include "app/system_adapters.h"
#include "codecs/decode_limits.h"

namespace vistorra {

template <typename Adapters> class OwnedAdapters final : public SystemAdapters {
public:
    const Platform& platform() const override { return platform_; }

private:
    Adapters own_;
    const Platform platform_{own_.files,
                             own_.clock,
                             own_.lister,
                             own_.system,
                             own_.folders,
                             own_.collation,
                             own_.settingsCodePage,
                             own_.timeFormat,
                             own_.pictureExtensions,
                             PreparationContext{decodeLimitsForMemory(physicalMemoryBytes()), own_.lent}};
};

} // namespace vistorra
