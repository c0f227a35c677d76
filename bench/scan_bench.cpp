// One count over 1,000 folders of 100 entries each (60 % pictures), beside a plain C loop of
// opendir/readdir with an equivalent extension test, in alternating rounds of one run.
// Prints the medians and their ratio; the count should cost at most 1.2 times the loop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <strings.h>
#include <vector>

#include "adapters/linux/child_directory_lister.h"
#include "adapters/linux/posix_directory_lister.h"
#include "settings/folder_list.h"
#include "wallpaper/picture_extensions.h"
#include "wallpaper/scan.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kEntries = 100;
constexpr int kRounds = 31;

const char* const kPictureExtensions[] = {"bmp",  "bw",  "cel",  "cut", "dib",  "emf", "eps",  "fax", "icb", "ico",
                                          "jfif", "jpe", "jpeg", "jpg", "pbm",  "pcc", "pcd",  "pcx", "pdd", "pgm",
                                          "pic",  "png", "ppm",  "psd", "psp",  "rgb", "rgba", "rla", "rle", "rpf",
                                          "scr",  "sgi", "tga",  "tif", "tiff", "vda", "vst",  "win", "wmf"};

// The plain loop a C programmer would write: last dot, case-insensitive compare against the list.
long plainCount(const std::vector<std::string>& folders)
{
    long count = 0;
    for (const std::string& folder : folders) {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) {
            continue;
        }
        while (const dirent* entry = readdir(dir)) {
            const char* dot = std::strrchr(entry->d_name, '.');
            if (dot == nullptr) {
                continue;
            }
            for (const char* extension : kPictureExtensions) {
                if (strcasecmp(dot + 1, extension) == 0) {
                    ++count;
                    break;
                }
            }
        }
        closedir(dir);
    }
    return count;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vistorra-scan-bench-XXXXXX").string();
    const std::filesystem::path root = mkdtemp(pattern.data());
    const char* const others[] = {"txt", "gif", "doc", "mp3"};
    const char* const pictures[] = {"jpg", "PNG", "bmp", "Jpeg", "tif", "gif.png"};
    std::vector<std::string> folders;
    vistorra::FolderList list;
    for (int f = 0; f < kFolders; ++f) {
        const auto folder = root / ("folder" + std::to_string(f));
        std::filesystem::create_directory(folder);
        for (int e = 0; e < kEntries; ++e) {
            const bool picture = e % 5 < 3;
            const std::string name = "entry" + std::to_string(e) + "." + (picture ? pictures[e % 6] : others[e % 4]);
            std::ofstream(folder / name).put('x');
        }
        folders.push_back(folder.string());
        list.setMark(list.append(folder.string()), vistorra::Mark::Checked);
    }

    vistorra::PosixDirectoryLister lister;
    // The program's own: the listings made by a helper process.
    vistorra::ChildDirectoryLister helper;
    const auto extensions = vistorra::PictureExtensionSet::fromRegistry();
    std::vector<double> plainTimes;
    std::vector<double> ourTimes;
    std::vector<double> helperTimes;
    long plainResult = 0;
    long ourResult = 0;
    long helperResult = 0;
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        plainResult = plainCount(folders);
        plainTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        ourResult = vistorra::countPictures(list, lister, extensions);
        ourTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        helperResult = vistorra::countPictures(list, helper, extensions);
        helperTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::filesystem::remove_all(root);

    const double plain = median(plainTimes);
    const double ours = median(ourTimes);
    std::printf("folders %d x %d entries; pictures found: ours %ld, plain loop %ld\n", kFolders, kEntries, ourResult,
                plainResult);
    std::printf("median of %d rounds: count %.2f ms, plain opendir/readdir loop %.2f ms\n", kRounds, ours, plain);
    std::printf("ratio count / plain loop: %.3f (goal <= 1.2)\n", ours / plain);
    const double throughHelper = median(helperTimes);
    std::printf("through the helper process (the program's lister): %.2f ms, ratio / plain loop %.3f\n", throughHelper,
                throughHelper / plain);
    return ourResult == plainResult && helperResult == plainResult ? 0 : 1;
}
