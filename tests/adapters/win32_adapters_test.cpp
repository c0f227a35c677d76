// What only the Windows adapters do: the ANSI code page of the settings files, names that are
// not valid UTF-16, reads that keep writers out, replacements that keep the old file's
// attributes, hidden and system files, deep folders, short names, the file manager's name
// order, the machine's memory, and the locale's time format picture.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/system_files.h"
#include "adapters/win32/ansi_code_page.h"
#include "adapters/win32/locale_order.h"
#include "adapters/win32/wide_text.h"
#include "adapters/win32/windows_time_format.h"
#include "app/system_adapters.h"
#include "platform/read_file.h"
#include "platform/temporary_names.h"
#include "support/temp_dir.h"
#include "util/path.h"
#include "wallpaper/picture_extensions.h"

namespace vistorra {
namespace {

// The real disk, through the system's own files.
SystemFiles realDisk;

using testing::TempDir;
namespace fs = std::filesystem;

std::string utf8(const fs::path& path)
{
    return win32::toUtf8(path.wstring());
}

TEST(AnsiCodePage, StoresWhatTheCodePageHoldsAndRefusesTheRest)
{
    const struct {
        unsigned codePage;
        std::string text;
        std::optional<std::string> bytes;
    } cases[] = {
        {1252, "C:\\Photos", "C:\\Photos"},
        {1252, "C:\\Café €", "C:\\Caf\xe9 \x80"},
        {1252, "C:\\Папка", std::nullopt},
        {1252, "C:\\\xc4\x80", std::nullopt}, // Ā: no best fit to "A"
        {1252, "C:\\\xff\xfe", std::nullopt}, // not UTF-8
        {1251, "C:\\Папка", "C:\\\xcf\xe0\xef\xea\xe0"},
        {1251, "C:\\Café", std::nullopt},
        {932, "C:\\日本", "C:\\\x93\xfa\x96\x7b"},
        {65001, "C:\\Папка", "C:\\Папка"},
        {65001, "C:\\\xed\xa0\x80", std::nullopt}, // a lone surrogate
        {1252, "", ""},
    };
    for (const auto& c : cases) {
        const AnsiCodePage codePage(c.codePage);
        EXPECT_EQ(codePage.toBytes(c.text), c.bytes) << c.codePage << " " << c.text;
        if (c.bytes) {
            EXPECT_EQ(codePage.toText(*c.bytes), c.text) << c.codePage << " " << c.text;
        }
    }
    EXPECT_EQ(AnsiCodePage().number(), ::GetACP());
}

TEST(WideText, NamesThatAreNotValidUtf16ComeBackUnchanged)
{
    const std::wstring names[] = {L"plain", L"Папка", std::wstring(L"lone\xD800high"), std::wstring(L"\xDC00low"),
                                  L"pair \xD83D\xDE00"};
    for (const auto& name : names) {
        EXPECT_EQ(win32::toWide(win32::toUtf8(name)), name);
    }
    EXPECT_EQ(win32::toUtf8(L"pair \xD83D\xDE00"), "pair \xF0\x9F\x98\x80");
    EXPECT_EQ(win32::toWide("bad \xff byte"), L"bad \xFFFD byte");
}

TEST(Win32Files, AFileBeingReadKeepsWritersOutAndAFileBeingWrittenCannotBeRead)
{
    TempDir dir;
    const fs::path file = dir.write("picture.jpg", "0123456789");
    {
        FileLoader loader;
        ASSERT_EQ(loader.open(realDisk, utf8(file), 100), ReadFileResult::Ok);
        HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) {
            ::CloseHandle(writer);
        }
        HANDLE reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "other readers are welcome";
        ::CloseHandle(reader);
        ASSERT_EQ(loader.loadAll(), ReadFileResult::Ok);
    }
    HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(readWholeFile(realDisk, utf8(file), 100, bytes), ReadFileResult::CannotOpen);
    ::CloseHandle(writer);
    EXPECT_EQ(readWholeFile(realDisk, utf8(file), 100, bytes), ReadFileResult::Ok);
}

// Whether the old file's attributes survive is ReplaceFileW's own work, which Wine does not
// do; what is checked here is what the program asks for and what it leaves behind.
TEST(Win32Files, ASettingsFileIsReplacedInPlaceUnlessReadOnly)
{
    TempDir dir;
    const fs::path file = dir.write("Init.ini", "[System]\r\n");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const std::string content = "[System]\r\nInterval=1:00:00\r\n";
    ASSERT_EQ(realDisk.replace(utf8(file), content, Durability::Sync), AtomicWriteResult::Ok);
    EXPECT_EQ(dir.read("Init.ini"), content);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "temporary file left over";

    // A read-only file is not replaced, as the profile functions would not write it either.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(realDisk.replace(utf8(file), std::string_view("x"), Durability::Sync), AtomicWriteResult::RenameFailed);
    EXPECT_EQ(dir.read("Init.ini"), content);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "temporary file left over";
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const auto isSettingsOrWallpaper = [](std::string_view name) { return name == "Init.ini" || name == "Orravist.bmp"; };

// Temporary files that writers left (killed, or the machine stopped) go; one a writer holds
// open stays until it is let go; other names, other targets and folders stay.
TEST(Win32Files, ASweepRemovesTheTemporariesNobodyHolds)
{
    TempDir dir;
    const struct {
        const char* name;
        bool stale;
    } files[] = {
        {".Init.ini.a1B2c3", true},   {".Orravist.bmp.Zz9900", true}, {"Init.ini", false},
        {".Init.ini.abcde", false},   {".Init.ini.abc-ef", false},    {".Init.ini.abcdefg", false},
        {".notes.txt.abcdef", false}, {"Init.ini.abcdef", false},     {".Init.ini.ab cde", false},
    };
    std::vector<std::string> kept = {".Init.ini.LIVE01", ".folder.dat.qwerty"};
    for (const auto& file : files) {
        dir.write(file.name, "x");
        if (!file.stale) {
            kept.push_back(file.name);
        }
    }
    fs::create_directory(dir.path() / ".Orravist.bmp.folder");
    kept.push_back(".Orravist.bmp.folder");
    dir.write(".folder.dat.qwerty", "another target's");
    const fs::path live = dir.write(".Init.ini.LIVE01", "being written");
    // Held as a writer holds its temporary file: shared with nobody.
    HANDLE writer = ::CreateFileW(live.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    std::sort(kept.begin(), kept.end());

    realDisk.removeStaleTemporaries(dir.withSlash(), isSettingsOrWallpaper);
    EXPECT_EQ(namesIn(dir.path()), kept);

    ::CloseHandle(writer);
    realDisk.removeStaleTemporaries(dir.withSlash(), isSettingsOrWallpaper);
    kept.erase(std::find(kept.begin(), kept.end(), ".Init.ini.LIVE01"));
    EXPECT_EQ(namesIn(dir.path()), kept);

    // A replacement sweeps its own target's leftovers first, and no other target's.
    dir.write(".Init.ini.left01", "x");
    dir.write(".Orravist.bmp.left02", "x");
    ASSERT_EQ(realDisk.replace(dir.withSlash() + "Init.ini", std::string_view("new"), Durability::Sync),
              AtomicWriteResult::Ok);
    kept.push_back(".Orravist.bmp.left02");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(dir.path()), kept);
    EXPECT_EQ(dir.read("Init.ini"), "new");
}

// The writer's own temporary files are named so that a sweep finds them, and a sweep that
// runs while a writer writes (another thread, or another program in the same folder) never
// costs it its file.
TEST(Win32Files, AWritersTemporaryFileIsNamedForTheSweepAndSurvivesIt)
{
    TempDir dir;
    const std::string folder = dir.withSlash();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        const std::string content(8 << 20, 'w');
        for (int n = 0; !stop.load(); ++n) {
            const std::string target = folder + "target-" + std::to_string(n);
            if (realDisk.replace(target, content, Durability::NoSync) != AtomicWriteResult::Ok) {
                ++failures;
            }
            ::DeleteFileW(win32::toWide(target).c_str());
        }
    });
    const auto isTarget = [](std::string_view name) { return name.starts_with("target-"); };
    int seen = 0;
    int sweeps = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen < 3 || sweeps < 200) && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : namesIn(dir.path())) {
            if (name.starts_with(".target-")) {
                EXPECT_TRUE(targetOfTemporary(name).starts_with("target-")) << name;
                ++seen;
            }
        }
        realDisk.removeStaleTemporaries(folder, isTarget);
        ++sweeps;
    }
    stop = true;
    writer.join();
    EXPECT_GE(seen, 3) << "the writer's temporary files were never seen";
    EXPECT_EQ(failures.load(), 0) << "a sweep took a writer's file";
    realDisk.removeStaleTemporaries(folder, isTarget);
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(Win32Lister, ListsHiddenAndSystemFilesAndADriveRoot)
{
    TempDir dir;
    const fs::path hidden = dir.write("x.png", "x");
    ASSERT_TRUE(::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    std::vector<std::string> names;
    system.lister.list(utf8(dir.path()), [&](std::string_view name) {
        names.emplace_back(name);
        return Visit::Continue;
    });
    EXPECT_NE(std::find(names.begin(), names.end(), "x.png"), names.end());

    int entries = 0;
    system.lister.list("C:\\", [&](std::string_view name) {
        EXPECT_NE(name, "..") << "a drive's root has no parent";
        ++entries;
        return Visit::Continue;
    });
    EXPECT_GT(entries, 0);
    EXPECT_TRUE(system.folders.identify("C:\\").has_value());
}

TEST(Win32Files, FoldersDeeperThanTheClassicLimitWork)
{
    TempDir dir;
    std::wstring deep = dir.path().wstring();
    for (int i = 0; i < 12; ++i) {
        deep += L"\\folder-with-a-rather-long-name-" + std::to_wstring(i);
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << i;
    }
    ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    const std::string file = path::join(win32::toUtf8(deep), "Orravist.bmp");
    ASSERT_EQ(system.files.replace(file, std::string_view("BM"), Durability::NoSync), AtomicWriteResult::Ok);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(readWholeFile(system.files, file, 100, bytes), ReadFileResult::Ok);
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_TRUE(system.system.fileExists(file));
    int pictures = 0;
    system.lister.list(win32::toUtf8(deep), [&](std::string_view name) {
        pictures += name == "Orravist.bmp" ? 1 : 0;
        return Visit::Continue;
    });
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(system.folders.identify(win32::toUtf8(deep)).has_value());
}

// The short name by which the settings files of a code page that cannot spell a folder's long
// name still reach that folder: spelt in ASCII, naming the same folder, also beyond the
// classic length limit; none for a folder that does not exist.
TEST(Win32SystemInfo, AShortPathNamesTheSameFolderInAscii)
{
    TempDir dir;
    std::wstring deep = dir.path().wstring() + L"\\Папка с обоями";
    ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
    const std::wstring shallow = deep;
    for (int i = 0; i < 14; ++i) {
        deep += L"\\Обои за год номер " + std::to_wstring(i);
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << i;
    }
    ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
    const auto adapters = makeSystemAdapters();
    const Platform& system = adapters->platform();
    for (const std::wstring& folder : {shallow, deep}) {
        const std::optional<std::string> shortPath = system.system.shortPath(win32::toUtf8(folder));
        ASSERT_TRUE(shortPath.has_value());
        EXPECT_TRUE(std::all_of(shortPath->begin(), shortPath->end(), [](char c) { return c > 0 && c < 0x7f; }))
            << *shortPath;
        EXPECT_FALSE(shortPath->starts_with("\\\\?\\")) << *shortPath;
        EXPECT_TRUE(system.folders.identify(*shortPath).has_value()) << *shortPath;
        EXPECT_EQ(system.folders.identify(*shortPath), system.folders.identify(win32::toUtf8(folder)));
    }
    EXPECT_FALSE(system.system.shortPath(win32::toUtf8(shallow + L"\\Нет такой")).has_value());
}

TEST(LocaleOrder, MatchesExtensionsInAnyCase)
{
    const LocaleCaseInsensitiveOrder order;
    EXPECT_EQ(order.compare(".jpg", ".JPG"), 0);
    EXPECT_LT(order.compare(".BMP", ".jpg"), 0);
    EXPECT_GT(order.compare(".tiff", ".TIF"), 0);
    const auto set = PictureExtensionSet::fromRegistry(&order);
    ASSERT_EQ(set.entries().size(), 39u);
    for (const char* name : {"photo.jpg", "photo.JpEg", "x.rgba", "saver.SCR", ".png"}) {
        EXPECT_TRUE(IsPictureName(name, set)) << name;
    }
    for (const char* name : {"anim.gif", "photo.", "photo", "x.jpgg"}) {
        EXPECT_FALSE(IsPictureName(name, set)) << name;
    }
}

// The browse dialog's tree and walk list names as the file manager does: case ignored, runs of
// digits as numbers, and one order still for names the locale calls equal.
TEST(LocaleNameCollation, CaseDoesNotCountAndDigitsCountAsNumbers)
{
    const LocaleNameCollation order;
    const auto sorted = [&order](std::vector<std::string> names) {
        std::sort(names.begin(), names.end(),
                  [&](const std::string& a, const std::string& b) { return order.less(a, b); });
        return names;
    };
    EXPECT_EQ(sorted({"Pictures", "home", "Documents", "Яблоко", "арбуз"}),
              (std::vector<std::string>{"Documents", "home", "Pictures", "арбуз", "Яблоко"}));
    EXPECT_EQ(sorted({"10", "2", "1", "photos 10", "photos 9", "Photos 9a", "photos 100", "v1.10", "v1.9"}),
              (std::vector<std::string>{"1", "2", "10", "photos 9", "Photos 9a", "photos 10", "photos 100", "v1.9",
                                        "v1.10"}));
    EXPECT_EQ(sorted({"b", "a2", "a", "7", "a10b", "a10"}),
              (std::vector<std::string>{"7", "a", "a2", "a10", "a10b", "b"}));
    EXPECT_EQ(order.compare("Photos", "photos"), 0);
    EXPECT_EQ(order.compare("Яблоко", "ЯБЛОКО"), 0);
    EXPECT_EQ(sorted({"abc", "ABC", "Abc"}), (std::vector<std::string>{"ABC", "Abc", "abc"}));
}

// Any bytes may form a name, invalid UTF-8 among them: the order stays a strict weak order
// over them (sorting relies on it).
TEST(LocaleNameCollation, IsAStrictOrderOverAnyBytes)
{
    const LocaleNameCollation order;
    const std::vector<std::string> names = {"",         "a",        "A",  "\xff", "a\xfe",  "\xc3",
                                            "\xc3\xa9", "9",        "09", "10",   "a\x01b", "99999999999999999999",
                                            "photos 2", "Photos 02"};
    for (const auto& a : names) {
        EXPECT_FALSE(order.less(a, a)) << a;
        for (const auto& b : names) {
            EXPECT_FALSE(order.less(a, b) && order.less(b, a)) << a << " / " << b;
            for (const auto& c : names) {
                if (order.less(a, b) && order.less(b, c)) {
                    EXPECT_TRUE(order.less(a, c)) << a << " < " << b << " < " << c;
                }
            }
        }
    }
}

// The memory the decode limits follow is in bytes, and it is what the system can use: no more
// than is installed, and not a unit off (kilobytes, pages).
TEST(PhysicalMemory, IsTheUsableMemoryInBytes)
{
    ULONGLONG installedKiB = 0;
    ASSERT_TRUE(::GetPhysicallyInstalledSystemMemory(&installedKiB));
    const std::uint64_t memory = physicalMemoryBytes();
    EXPECT_LE(memory, installedKiB * 1024);
    EXPECT_GE(memory, installedKiB * 1024 / 2);
}

TEST(WindowsTimeFormat, ReadsTheLocalesPicture)
{
    const struct {
        const char* picture;
        const char* separator;
        const char* timeSeparator;
        bool leadingZero;
        bool twelveHour;
        bool markerBefore;
    } cases[] = {
        {"HH:mm:ss", ":", ":", true, false, false},
        {"H:mm:ss", ":", ":", false, false, false},
        {"h:mm:ss tt", ":", ":", false, true, false},
        {"hh:mm:ss tt", ":", ":", true, true, false},
        {"tt h:mm:ss", ":", ":", false, true, true},
        {"H.mm.ss", ".", ".", false, false, false},
        {"HH' h 'mm' min 'ss' s'", ":", ":", true, false, false},
        {"HH' h 'mm' min 'ss' s'", "", ":", true, false, false},
        {"H'.'mm'.'ss", ".", ".", false, false, false},
        {"ss", ":", ":", false, false, false},
    };
    for (const auto& c : cases) {
        const LongTimeFormat format = longTimeFormatFromPicture(c.picture, c.separator, "AM", "PM", ",");
        EXPECT_EQ(format.timeSeparator, c.timeSeparator) << c.picture;
        EXPECT_EQ(format.leadingZeroHours, c.leadingZero) << c.picture;
        EXPECT_EQ(format.twelveHour, c.twelveHour) << c.picture;
        EXPECT_EQ(format.markerBeforeTime, c.markerBefore) << c.picture;
        EXPECT_EQ(format.decimalSeparator, ",") << c.picture;
    }
    const LongTimeFormat korean = longTimeFormatFromPicture("tt h:mm:ss", ":", "오전", "오후", ".");
    EXPECT_EQ(korean.amMarker, "오전");
    EXPECT_EQ(korean.pmMarker, "오후");
}

} // namespace
} // namespace vistorra
