#pragma once

#include <cstdint>

#include "platform/system.h"

namespace vistorra {

class PosixSystemInfo final : public SystemInfo {
public:
    std::string currentDirectory() override;
    bool fileExists(const std::string& path) override;
};

// The machine's physical memory in bytes (0 when it cannot be told).
std::uint64_t physicalMemoryBytes();

} // namespace vistorra
