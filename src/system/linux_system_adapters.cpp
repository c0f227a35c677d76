// The adapters of Linux (and of other POSIX systems with glibc's locale functions).
#include "app/system_adapters.h"

#include "adapters/linux/child_directory_lister.h"
#include "adapters/linux/locale_collation.h"
#include "adapters/linux/locale_time_format.h"
#include "adapters/linux/posix_folder_source.h"
#include "adapters/linux/system_clock.h"
#include "adapters/linux/system_info.h"
#include "adapters/posix/posix_files.h"
#include "decoder_services/linux/postscript_sandbox.h"

namespace vistorra {
namespace {

class LinuxAdapters final : public SystemAdapters {
public:
    Files& files() override { return files_; }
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
        return {.limits = decodeLimitsForMemory(physicalMemoryBytes()), .system = postscript_};
    }

private:
    PosixFiles files_;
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
