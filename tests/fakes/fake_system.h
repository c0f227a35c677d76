#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "fakes/memory_file_system.h"
#include "platform/system.h"

namespace vistorra {

class FakeSystemInfo final : public SystemInfo {
public:
    explicit FakeSystemInfo(std::string currentDirectory, const MemoryFileSystem* disk = nullptr)
        : currentDirectory_(std::move(currentDirectory)), disk_(disk)
    {
    }
    std::string currentDirectory() override { return currentDirectory_; }
    void setCurrentDirectory(std::string directory) { currentDirectory_ = std::move(directory); }

    // Looks at the memory disk (or without one the real disk), except that the next
    // reportMissing questions are answered "no": a file that another program removes at just
    // the wrong moment. whenReportingMissing, if set, runs at each such answer.
    bool fileExists(const std::string& path) override
    {
        if (reportMissing > 0) {
            --reportMissing;
            if (whenReportingMissing) {
                whenReportingMissing();
            }
            return false;
        }
        if (disk_ != nullptr) {
            return disk_->isFile(path);
        }
        std::error_code ignored;
        return std::filesystem::exists(path, ignored) && !std::filesystem::is_directory(path, ignored);
    }
    int reportMissing = 0;
    std::function<void()> whenReportingMissing;

private:
    std::string currentDirectory_;
    const MemoryFileSystem* disk_;
};

} // namespace vistorra
