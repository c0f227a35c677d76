// The adapters of Linux (and of other POSIX systems with glibc's locale functions).
#include "adapters/linux/child_directory_lister.h"
#include "adapters/linux/locale_collation.h"
#include "adapters/linux/locale_time_format.h"
#include "adapters/linux/posix_folder_source.h"
#include "adapters/linux/system_clock.h"
#include "adapters/linux/system_info.h"
#include "adapters/posix/posix_files.h"
#include "decoder_services/linux/postscript_sandbox.h"
#include "owned_adapters.h"

namespace vistorra {
namespace {

struct LinuxAdapters {
    PosixFiles files;
    SystemClock clock;
    ChildDirectoryLister lister;
    PosixSystemInfo system;
    PosixFolderSource folders;
    LocaleCollation collation;
    // The settings files' bytes as they are; picture extensions whose ASCII letters match
    // regardless of case.
    const CodePage& settingsCodePage = unchangedBytes();
    LongTimeFormat timeFormat = localeLongTimeFormat();
    PictureExtensionSet pictureExtensions = PictureExtensionSet::fromRegistry();
    // PostScript drawn in a sandbox.
    SandboxedPostScript lent;
};

} // namespace

std::unique_ptr<SystemAdapters> makeSystemAdapters()
{
    return std::make_unique<OwnedAdapters<LinuxAdapters>>();
}

} // namespace vistorra
