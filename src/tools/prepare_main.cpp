// vistorra-prepare PICTURE DIR: writes DIR/Orravist.bmp exactly as a wallpaper change would
// prepare it. For benchmarks and checks; the program itself takes no arguments.
#include <cstdio>
#include <exception>
#include <string>

#include "app/system_adapters.h"
#include "util/path.h"
#include "wallpaper/prepare.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vistorra-prepare PICTURE DIR\n");
        return 2;
    }
    const std::string dir = vistorra::path::withTrailingSeparator(argv[2]);
    const auto system = vistorra::makeSystemAdapters();
    const vistorra::Platform& platform = system->platform();
    try {
        vistorra::PrepareWallpaperBitmap(platform.files, argv[1], dir, platform.preparation);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vistorra-prepare: %s\n", e.what());
        return 1;
    }
    return 0;
}
