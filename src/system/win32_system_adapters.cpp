// The adapters of Windows.
#include "app/system_adapters.h"

#include "adapters/win32/ansi_code_page.h"
#include "adapters/win32/locale_order.h"
#include "adapters/win32/locale_time_format.h"
#include "adapters/win32/win32_directory_lister.h"
#include "adapters/win32/win32_files.h"
#include "adapters/win32/win32_folder_source.h"
#include "adapters/win32/win32_system_clock.h"
#include "adapters/win32/win32_system_info.h"
#include "decoder_services/win32/gdi_metafile_player.h"

namespace vistorra {
namespace {

class WindowsAdapters final : public SystemAdapters {
public:
    Files& files() override { return files_; }
    Clock& clock() override { return clock_; }
    DirectoryLister& lister() override { return lister_; }
    SystemInfo& system() override { return system_; }
    FolderSource& folders() override { return folders_; }
    const NameCollation& collation() override { return collation_; }
    const CodePage& settingsCodePage() override { return codePage_; }
    const CaseInsensitiveOrder* extensionOrder() override { return &extensionOrder_; }
    const LongTimeFormat& timeFormat() override { return timeFormat_; }
    // The decoders are lent GDI's metafile player. No PostScript interpreter is: an EPS file
    // without a preview stays unsupported.
    PreparationContext preparation() override
    {
        return {.limits = decodeLimitsForMemory(physicalMemoryBytes()), .system = metafiles_};
    }

private:
    Win32Files files_;
    Win32SystemClock clock_;
    Win32DirectoryLister lister_;
    Win32SystemInfo system_;
    Win32FolderSource folders_;
    LocaleNameCollation collation_;
    AnsiCodePage codePage_;
    GdiMetafilePlayer metafiles_;
    LocaleCaseInsensitiveOrder extensionOrder_;
    LongTimeFormat timeFormat_ = localeLongTimeFormat();
};

} // namespace

std::unique_ptr<SystemAdapters> makeSystemAdapters()
{
    return std::make_unique<WindowsAdapters>();
}

} // namespace vistorra
