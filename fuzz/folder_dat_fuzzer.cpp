// folder.dat parsing, and writing the lines back: a list read from any file, once saved,
// must read back as the same list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/folder_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = vistorra::parseFolderDat(text);
    std::string saved;
    for (const std::string& line : lines) {
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            std::abort();
        }
        saved.append(line).append("\r\n");
    }
    if (vistorra::parseFolderDat(saved) != lines) {
        std::abort();
    }
    return 0;
}
