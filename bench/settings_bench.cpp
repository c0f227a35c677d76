// Start-up read of the marks of 5,000 folders from Init.ini: LoadFolderMarks (one read of the
// file) beside reading each key on its own as the classic per-key profile calls do, in
// alternating rounds. Prints the medians and their ratio, and the median of one Apply's
// marks save (a whole-file replacement with fsync).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>

#include "adapters/system_files.h"
#include "settings/folder_list.h"
#include "settings/number_text.h"
#include "settings/profile_file.h"

namespace {

constexpr int kFolders = 5000;
constexpr int kRounds = 7;

double millisecondsOf(auto&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    using namespace vistorra;
    std::string pattern = (std::filesystem::temp_directory_path() / "vistorra-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const std::string path = (dir / "Init.ini").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "[System]\r\nInterval=1:00:00\r\nCheckStartChange=0\r\n\r\n[" << kMarksSection
            << "]\r\nCount=" << kFolders << "\r\n";
        for (int i = 0; i < kFolders; ++i) {
            out << "Item" << i << "=" << (i % 3 == 0 ? 1 : 0) << "\r\n";
        }
    }
    FolderList list;
    for (int i = 0; i < kFolders; ++i) {
        list.append("/pictures/folder" + std::to_string(i));
    }
    SystemFiles files;
    ProfileFile settings(files, path);

    std::vector<double> oneRead;
    std::vector<double> perKey;
    std::vector<double> save;
    long checked = 0;
    for (int round = 0; round < kRounds; ++round) {
        oneRead.push_back(millisecondsOf([&] { LoadFolderMarks(list, settings); }));
        perKey.push_back(millisecondsOf([&] {
            const int count = parseNumberText(settings.readString(kMarksSection, "Count", "")).value_or(0);
            for (int i = 0; i < count && i < kFolders; ++i) {
                checked +=
                    parseNumberText(settings.readString(kMarksSection, "Item" + std::to_string(i), "")).value_or(0);
            }
        }));
        save.push_back(millisecondsOf([&] { SaveFolderMarks(list, settings); }));
    }
    std::filesystem::remove_all(dir);
    std::printf("marks of %d folders: one read %.2f ms, per-key reads %.1f ms, ratio %.0fx (checked %ld)\n", kFolders,
                median(oneRead), median(perKey), median(perKey) / median(oneRead), checked / kRounds);
    std::printf("marks save of %d folders (fsync included): %.2f ms\n", kFolders, median(save));
    return 0;
}
