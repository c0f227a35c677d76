#pragma once

#include "platform/system.h"

namespace vistorra {

class PosixSystemInfo final : public SystemInfo {
public:
    std::string currentDirectory() override;
};

} // namespace vistorra
