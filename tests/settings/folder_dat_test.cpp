#include "settings/folder_dat.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "settings/full_disk.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::errorOf;
using testing::runOnFullDisk;
using testing::TempDir;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

TEST(FolderDat, SplitsLinesAtEveryKindOfLineBreak)
{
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
    TempDir dir;
    const auto path = dir.write("folder.dat", "/home/a\r\n/home/b\r\n").string();
    EXPECT_EQ(readFolderDat(path), (Lines{"/home/a", "/home/b"}));

    const std::string missing = (dir.path() / "missing.dat").string();
    EXPECT_EQ(errorOf([&] { readFolderDat(missing); }), "Cannot open file " + missing);
    dir.mkdir("folder.d");
    const std::string folder = (dir.path() / "folder.d").string();
    EXPECT_EQ(errorOf([&] { readFolderDat(folder); }), "Cannot open file " + folder);
}

TEST(FolderDat, WritesEveryPathWithCrLfAndReadsItBack)
{
    TempDir dir;
    const std::string path = (dir.path() / "folder.dat").string();
    const Lines paths = {"/home/a", "", " /x y ", "/\xff\x80", "/a/b/c"};
    writeFolderDat(path, paths);
    EXPECT_EQ(dir.read("folder.dat"), "/home/a\r\n\r\n /x y \r\n/\xff\x80\r\n/a/b/c\r\n");
    EXPECT_EQ(readFolderDat(path), paths);

    writeFolderDat(path, {});
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(dir.read("folder.dat"), "");
}

TEST(FolderDat, AFailedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string old = "/old/one\r\n/old/two\r\n";
    const std::string path = dir.write("folder.dat", old).string();
    const Lines paths = {"/new/first/folder", "/new/second/folder"};

    EXPECT_EQ(runOnFullDisk([&] { return errorOf([&] { writeFolderDat(path, paths); }); }), "Stream write error");
    EXPECT_EQ(dir.read("folder.dat"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left over";

    // A name with a line break would come back as two entries and shift every mark after it.
    EXPECT_EQ(errorOf([&] { writeFolderDat(path, {"/a", "/b\nc"}); }), "Stream write error");
    EXPECT_EQ(dir.read("folder.dat"), old);

    const std::string inFile = (dir.path() / "folder.dat" / "folder.dat").string();
    EXPECT_EQ(errorOf([&] { writeFolderDat(inFile, paths); }), "Cannot create file " + inFile);
    const std::string noFolder = (dir.path() / "missing" / "folder.dat").string();
    EXPECT_EQ(errorOf([&] { writeFolderDat(noFolder, paths); }), "Cannot create file " + noFolder);
    dir.mkdir("taken");
    const std::string taken = (dir.path() / "taken").string();
    EXPECT_EQ(errorOf([&] { writeFolderDat(taken, paths); }), "Cannot create file " + taken);
}

} // namespace
} // namespace vistorra
