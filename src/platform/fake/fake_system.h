#pragma once

#include <string>
#include <utility>

#include "platform/system.h"

namespace vistorra {

class FakeSystemInfo final : public SystemInfo {
public:
    explicit FakeSystemInfo(std::string currentDirectory) : currentDirectory_(std::move(currentDirectory)) {}
    std::string currentDirectory() override { return currentDirectory_; }
    void setCurrentDirectory(std::string directory) { currentDirectory_ = std::move(directory); }

private:
    std::string currentDirectory_;
};

} // namespace vistorra
