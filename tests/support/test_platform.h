#pragma once
// The services a test's window logic runs on: the fakes or adapters the test names, and for
// what it leaves out the plain choices: names in the order of their bytes, the settings files'
// bytes as they are, the default time format, picture extensions whose ASCII letters match
// regardless of case, nothing lent to the decoders.

#include "app/system_adapters.h"

namespace vistorra::testing {

inline const ByteOrderCollation kByteOrder;
inline const PreparationContext kNothingLent{};

struct TestPlatform {
    Files& files;
    Clock& clock;
    DirectoryLister& lister;
    SystemInfo& system;
    FolderSource& folders;
    // What tests name most often first.
    const NameCollation& collation = kByteOrder;
    const PreparationContext& preparation = kNothingLent;
    const CodePage& settingsCodePage = unchangedBytes();
    LongTimeFormat timeFormat = {};

    operator Platform() const
    {
        return {files,
                clock,
                lister,
                system,
                folders,
                collation,
                settingsCodePage,
                timeFormat,
                PictureExtensionSet::fromRegistry(),
                preparation};
    }
};

} // namespace vistorra::testing
