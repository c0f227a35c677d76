#pragma once
// The adapters of the system the program was built for, made and owned together by one
// function, so that every program wires the same ones: the tray program, the headless one and
// vistorra-prepare. The desktop shell is not among them: the front end picks it.

#include <memory>

#include "platform/case_insensitive_order.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/directory_lister.h"
#include "platform/files.h"
#include "platform/folder_source.h"
#include "platform/system.h"
#include "platform/time_format.h"
#include "wallpaper/prepare.h"

namespace vistorra {

class SystemAdapters {
public:
    virtual ~SystemAdapters() = default;
    // The settings files, the pictures and the prepared wallpaper.
    virtual Files& files() = 0;
    virtual Clock& clock() = 0;
    virtual DirectoryLister& lister() = 0;
    virtual SystemInfo& system() = 0;
    virtual FolderSource& folders() = 0;
    // The order of folder names in the browse dialog's tree and walk.
    virtual const NameCollation& collation() = 0;
    // How Init.ini and folder.dat spell text.
    virtual const CodePage& settingsCodePage() = 0;
    // The comparison of picture extensions; null: ASCII letters without regard to case.
    virtual const CaseInsensitiveOrder* extensionOrder() = 0;
    // The user's long time format, read when the adapters were made.
    virtual const LongTimeFormat& timeFormat() = 0;
    // What a picture's decode takes from the system besides files(): limits tied to the
    // machine's memory, and what the system lends the decoders (on Linux, PostScript drawn in a
    // sandbox; on Windows, GDI's metafile player).
    virtual PreparationContext preparation() = 0;
};

std::unique_ptr<SystemAdapters> makeSystemAdapters();

} // namespace vistorra
