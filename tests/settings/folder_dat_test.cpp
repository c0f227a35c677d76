/*
 * Checks that a list of folder paths survives the trip to folder.dat and back, one path to a line.
 * Parsing is tested on plain strings first; the other tests write and read through a MemoryDisk,
 * so that a full disk or a locked file can be set up at will and the stored bytes compared
 * exactly. Failures are caught as text by errorOf, and after a failed save the old bytes must
 * still be there.
 */
#include "settings/folder_dat.h"

#include <gtest/gtest.h>

#include "settings/error_of.h"
#include "support/latin1_code_page.h"
#include "support/memory_disk.h"

namespace vistorra {
namespace {

using testing::errorOf;
using testing::MemoryDisk;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

TEST(FolderDat, SplitsLinesAtEveryKindOfLineBreak)
{
    // A break ends a line, so text after the last break makes a line only when there is some: "/a"
    // plus CR LF gives one path, "/a" plus two LFs gives a second, empty one. CR LF counts as one
    // break but LF CR as two. A NUL ends the whole text, even in the middle of a line.
    const struct {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"/a", {"/a"}},
        {"/a\r\n", {"/a"}},
        {"/a\r\n/b\r\n", {"/a", "/b"}},
        {"/a\n/b\r/c\r\n/d", {"/a", "/b", "/c", "/d"}},
        {"/a\r\n\r\n/c\r\n", {"/a", "", "/c"}},
        {"/a\n\n", {"/a", ""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"\r\r\n", {"", ""}},
        {" /with blanks \t\r\n", {" /with blanks \t"}},
        {"/a\r\n/b\0/c\r\n"s, {"/a", "/b"}},
        {"\0/a"s, {}},
        {"/\xff\xfe\x80\r\n/ok", {"/\xff\xfe\x80", "/ok"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFolderDat(c.text), c.lines) << c.text;
    }
}

TEST(FolderDat, ReadsTheFileOrSaysItCannotOpenIt)
{
    MemoryDisk dir;
    const std::string path = dir.write("folder.dat", "/home/a\r\n/home/b\r\n");
    EXPECT_EQ(readFolderDat(dir.files, path), (Lines{"/home/a", "/home/b"}));

    const std::string missing = dir.path("missing.dat");
    EXPECT_EQ(errorOf([&] { readFolderDat(dir.files, missing); }), "Cannot open file " + missing);
    // A folder or a locked file at the path is reported just like a missing file.
    const std::string folder = dir.mkdir("folder.d");
    EXPECT_EQ(errorOf([&] { readFolderDat(dir.files, folder); }), "Cannot open file " + folder);
    dir.files.setLocked(path);
    EXPECT_EQ(errorOf([&] { readFolderDat(dir.files, path); }), "Cannot open file " + path);
}

TEST(FolderDat, WritesEveryPathWithCrLfAndReadsItBack)
{
    MemoryDisk dir;
    const std::string path = dir.path("folder.dat");
    const Lines paths = {"/home/a", "", " /x y ", "/\xff\x80", "/a/b/c"};
    writeFolderDat(dir.files, path, paths);
    EXPECT_EQ(dir.read("folder.dat"), "/home/a\r\n\r\n /x y \r\n/\xff\x80\r\n/a/b/c\r\n");
    EXPECT_EQ(readFolderDat(dir.files, path), paths);

    // An empty list must leave an empty file: a lone CR LF would read back as one empty path.
    writeFolderDat(dir.files, path, {});
    EXPECT_EQ(dir.read("folder.dat"), "");
}

TEST(FolderDat, IsWrittenAndReadInTheCodePage)
{
    MemoryDisk dir;
    const testing::Latin1CodePage latin1;
    const std::string path = dir.path("folder.dat");
    writeFolderDat(dir.files, path, {"C:\\Café", "C:\\Über"}, latin1);
    // The literal is split after \xdc because b and e are hexadecimal digits and would be taken
    // into the escape.
    EXPECT_EQ(dir.read("folder.dat"), "C:\\Caf\xe9\r\nC:\\\xdc"
                                      "ber\r\n");
    EXPECT_EQ(readFolderDat(dir.files, path, latin1), (Lines{"C:\\Café", "C:\\Über"}));

    // A folder the code page cannot name is refused, not stored as another folder's name.
    EXPECT_EQ(errorOf([&] {
                  writeFolderDat(dir.files, path, {"C:\\Papers", "C:\\Папка"}, latin1);
              }),
              "Stream write error");
    EXPECT_EQ(dir.read("folder.dat"), "C:\\Caf\xe9\r\nC:\\\xdc"
                                      "ber\r\n");
}

TEST(FolderDat, AFailedSaveKeepsTheOldFile)
{
    MemoryDisk dir;
    const std::string old = "/old/one\r\n/old/two\r\n";
    const std::string path = dir.write("folder.dat", old);
    const Lines paths = {"/new/first/folder", "/new/second/folder"};

    // The first new line alone needs 19 bytes, so the save runs out of space before it is
    // complete.
    dir.files.freeSpace = 16;
    EXPECT_EQ(errorOf([&] { writeFolderDat(dir.files, path, paths); }), "Stream write error");
    EXPECT_EQ(dir.read("folder.dat"), old);
    dir.files.freeSpace = SIZE_MAX;

    // A name with a line break would come back as two entries and shift every mark after it.
    EXPECT_EQ(errorOf([&] { writeFolderDat(dir.files, path, {"/a", "/b\nc"}); }), "Stream write error");
    EXPECT_EQ(dir.read("folder.dat"), old);

    const std::string inFile = dir.path("folder.dat/folder.dat");
    EXPECT_EQ(errorOf([&] { writeFolderDat(dir.files, inFile, paths); }), "Cannot create file " + inFile);
    const std::string noFolder = dir.path("missing/folder.dat");
    EXPECT_EQ(errorOf([&] { writeFolderDat(dir.files, noFolder, paths); }), "Cannot create file " + noFolder);
    const std::string taken = dir.mkdir("taken");
    EXPECT_EQ(errorOf([&] { writeFolderDat(dir.files, taken, paths); }), "Cannot create file " + taken);
}

} // namespace
} // namespace vistorra
