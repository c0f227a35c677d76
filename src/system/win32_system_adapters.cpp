// The adapters of Windows.
#include "adapters/win32/ansi_code_page.h"
#include "adapters/win32/locale_order.h"
#include "adapters/win32/locale_time_format.h"
#include "adapters/win32/win32_directory_lister.h"
#include "adapters/win32/win32_files.h"
#include "adapters/win32/win32_folder_source.h"
#include "adapters/win32/win32_system_clock.h"
#include "adapters/win32/win32_system_info.h"
#include "decoder_services/win32/gdi_metafile_player.h"
#include "owned_adapters.h"

namespace vistorra {
namespace {

struct WindowsAdapters {
    Win32Files files;
    Win32SystemClock clock;
    Win32DirectoryLister lister;
    Win32SystemInfo system;
    Win32FolderSource folders;
    LocaleNameCollation collation;
    // The ANSI code page; picture extensions compared as the system compares names.
    AnsiCodePage settingsCodePage;
    LongTimeFormat timeFormat = localeLongTimeFormat();
    LocaleCaseInsensitiveOrder extensionOrder;
    PictureExtensionSet pictureExtensions = PictureExtensionSet::fromRegistry(&extensionOrder);
    // GDI's metafile player. No PostScript interpreter is lent: an EPS file without a preview
    // stays unsupported.
    GdiMetafilePlayer lent;
};

} // namespace

std::unique_ptr<SystemAdapters> makeSystemAdapters()
{
    return std::make_unique<OwnedAdapters<WindowsAdapters>>();
}

} // namespace vistorra
