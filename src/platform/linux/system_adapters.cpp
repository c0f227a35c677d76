// The adapters of Linux (and of other POSIX systems with glibc's locale functions).
#include "platform/system_adapters.h"

#include "platform/linux/child_directory_lister.h"
#include "platform/linux/locale_collation.h"
#include "platform/linux/locale_time_format.h"
#include "platform/linux/posix_folder_source.h"
#include "platform/linux/postscript_sandbox.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/system_info.h"

namespace vistorra {
namespace {

class LinuxAdapters final : public SystemAdapters {
public:
    Files& files() override { return systemFiles(); }
    Clock& clock() override { return clock_; }
    DirectoryLister& lister() override { return lister_; }
    SystemInfo& system() override { return system_; }
    FolderSource& folders() override { return folders_; }
    const NameCollation& collation() override { return collation_; }
    const CodePage& settingsCodePage() override { return unchangedBytes(); }
    const CaseInsensitiveOrder* extensionOrder() override { return nullptr; }
    const LongTimeFormat& timeFormat() override { return timeFormat_; }
    PreparationContext preparation() override
    {
        return {
            .limits = decodeLimitsForMemory(physicalMemoryBytes()), .system = &postscript_, .files = &systemFiles()};
    }

private:
    SystemClock clock_;
    ChildDirectoryLister lister_;
    PosixSystemInfo system_;
    PosixFolderSource folders_;
    LocaleCollation collation_;
    LongTimeFormat timeFormat_ = localeLongTimeFormat();
    SandboxedPostScript postscript_;
};

} // namespace

std::unique_ptr<SystemAdapters> makeSystemAdapters()
{
    return std::make_unique<LinuxAdapters>();
}

} // namespace vistorra
