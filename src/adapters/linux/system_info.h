#pragma once

#include "platform/system.h"

namespace vistorra {

class PosixSystemInfo final : public SystemInfo {
public:
    std::string currentDirectory() override;
    bool fileExists(const std::string& path) override;
};

} // namespace vistorra
