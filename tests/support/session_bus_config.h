#pragma once
// The configuration of the tests' own session buses. Unlike the system's, it starts on demand
// only the services the test names, never whatever the machine has installed: with GNOME's or
// KDE's pieces there, a desktop under test would start their file manager, volume monitors and
// daemons, and wait for them, so that its start-up would hang on the machine rather than on
// the program.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vistorra::testing {

// Writes folder/bus.conf, whose bus listens in folder and starts on demand the services of the
// given names (service files such as "ca.desrt.dconf.service", copied from the system's folders
// into folder/services) and no other; returns its path.
inline std::string writeSessionBusConfig(const std::filesystem::path& folder,
                                         std::initializer_list<std::string_view> services = {})
{
    const std::filesystem::path serviceFolder = folder / "services";
    std::filesystem::create_directories(serviceFolder);
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string searched = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> systemFolders;
    for (std::size_t start = 0; start <= searched.size();) {
        const std::size_t end = std::min(searched.find(':', start), searched.size());
        if (end > start) {
            systemFolders.push_back(std::filesystem::path(searched.substr(start, end - start)) / "dbus-1" / "services");
        }
        start = end + 1;
    }
    for (const std::string_view name : services) {
        for (const auto& systemFolder : systemFolders) {
            std::error_code missing;
            if (std::filesystem::copy_file(systemFolder / name, serviceFolder / name, missing)) {
                break;
            }
        }
    }
    const std::string path = (folder / "bus.conf").string();
    std::ofstream(path) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <keep_umask/>\n"
                           "  <listen>unix:dir="
                        << folder.string()
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <servicedir>"
                        << serviceFolder.string()
                        << "</servicedir>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
    return path;
}

} // namespace vistorra::testing
