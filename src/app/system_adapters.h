#pragma once
// The services of the operating system that the program runs on, as one value (Platform), and
// the adapters of the system the program was built for, made and owned together by one
// function, so that every program wires the same ones: the tray program, the headless one and
// vistorra-prepare. The desktop shell is not among them: the front end picks it.

#include <memory>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/directory_lister.h"
#include "platform/files.h"
#include "platform/folder_source.h"
#include "platform/system.h"
#include "platform/time_format.h"
#include "wallpaper/picture_extensions.h"
#include "wallpaper/prepare.h"

namespace vistorra {

// The system's services, as adapters someone else owns (the system's adapters, or a test's
// fakes): made once by each program and handed to what runs on it.
struct Platform {
    Files& files; // the settings files, the pictures and the prepared wallpaper
    Clock& clock;
    DirectoryLister& lister;
    SystemInfo& system;
    // The folders of the browse dialog's tree and walk, and the order of their names.
    FolderSource& folders;
    const NameCollation& collation;
    // How Init.ini and folder.dat spell text.
    const CodePage& settingsCodePage;
    // The user's long time format, read when the adapters were made.
    LongTimeFormat timeFormat;
    // The extensions of pictures, compared as the system compares names.
    PictureExtensionSet pictureExtensions;
    // What a picture's decode takes from the system besides files: limits tied to the
    // machine's memory, and what the system lends the decoders (on Linux, PostScript drawn in
    // a sandbox; on Windows, GDI's metafile player).
    PreparationContext preparation;
};

class SystemAdapters {
public:
    virtual ~SystemAdapters() = default;
    // The services the adapters make up, valid while they live.
    virtual const Platform& platform() const = 0;
};

std::unique_ptr<SystemAdapters> makeSystemAdapters();

} // namespace vistorra
