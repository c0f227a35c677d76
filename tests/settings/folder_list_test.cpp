/*
 * Checks how check marks are joined to a folder list and stored apart from it in an INI section,
 * as Count and then Item0, Item1 and so on. Nothing in that section names a folder, so a mark
 * belongs to whatever entry stands at its index: the list must be filled before LoadFolderMarks is
 * called. The tests load marks from odd or damaged sections, save them after the list has changed,
 * and make a save fail.
 */
#include "settings/folder_list.h"

#include <gtest/gtest.h>

#include "settings/error_of.h"
#include "settings/profile_file.h"
#include "support/memory_disk.h"

namespace vistorra {
namespace {

using testing::errorOf;
using testing::MemoryDisk;
using Marks = std::vector<Mark>;

constexpr Mark U = Mark::Unchecked;
constexpr Mark C = Mark::Checked;
constexpr Mark G = Mark::Grayed;

FolderList listOf(std::size_t size)
{
    FolderList list;
    for (std::size_t i = 0; i < size; ++i) {
        list.append("/folder" + std::to_string(i));
    }
    return list;
}

Marks marksOf(const FolderList& list)
{
    Marks marks;
    for (const FolderEntry& entry : list.entries()) {
        marks.push_back(entry.mark);
    }
    return marks;
}

TEST(FolderMarks, AreMatchedToTheListByPositionOnly)
{
    // An entry gets a stored mark only if its index is below Count: Count=1 with three items gives
    // {C, U, U}. Items beyond the end of the list are ignored. Where keys repeat the first one
    // wins, so COUNT=2 beats the later Count=0, while ITEM1 is still found in the second section
    // of the same name.
    const struct {
        const char* name;
        std::string ini;
        std::size_t entries;
        Marks marks;
    } cases[] = {
        {"more marks than entries",
         "[TFormSettingDirectoryStorage]\r\nCount=5\r\nItem0=1\r\nItem1=0\r\nItem2=1\r\nItem3=1\r\nItem4=1\r\n",
         3,
         {C, U, C}},
        {"fewer marks than entries",
         "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=1\r\nItem1=1\r\nItem2=1\r\n",
         3,
         {C, U, U}},
        {"grayed", "[TFormSettingDirectoryStorage]\r\nCount=3\r\nItem0=1\r\nItem1=2\r\nItem2=1\r\n", 3, {C, G, C}},
        {"largest count", "[TFormSettingDirectoryStorage]\r\nCount=2147483647\r\nItem0=1\r\nItem1=1\r\n", 2, {C, C}},
        {"negative count", "[TFormSettingDirectoryStorage]\r\nCount=-5\r\nItem0=1\r\n", 2, {U, U}},
        {"hexadecimal", "[TFormSettingDirectoryStorage]\r\nCount=$A\r\nItem0=$1\r\nItem1=0x2\r\n", 3, {C, G, U}},
        {"count not a number", "[TFormSettingDirectoryStorage]\r\nCount=all\r\nItem0=1\r\n", 1, {U}},
        {"no count", "[TFormSettingDirectoryStorage]\r\nItem0=1\r\n", 1, {U}},
        {"other mark values read as unchecked",
         "[TFormSettingDirectoryStorage]\r\nCount=5\r\nItem0=3\r\nItem1=-1\r\nItem2=yes\r\nItem3=\r\nItem4=1\r\n",
         5,
         {U, U, U, U, C}},
        {"names in other cases, repeated keys and sections",
         "[tformsettingdirectorystorage]\nCOUNT=2\nitem0=1\nItem0=0\n[TFormSettingDirectoryStorage]\nCount=0\n"
         "ITEM1=2\n",
         3,
         {C, G, U}},
        {"padded positions are other keys",
         "[TFormSettingDirectoryStorage]\r\nCount=2\r\nItem01=1\r\nItem+1=1\r\n",
         2,
         {U, U}},
        {"marks of another section", "[System]\r\nCount=1\r\nItem0=1\r\n", 1, {U}},
        {"no file", "", 2, {U, U}},
    };
    for (const auto& c : cases) {
        MemoryDisk dir;
        if (!c.ini.empty()) {
            dir.write("Init.ini", c.ini);
        }
        FolderList list = listOf(c.entries);
        LoadFolderMarks(list, ProfileFile(dir.files, dir.path("Init.ini")));
        EXPECT_EQ(marksOf(list), c.marks) << c.name;
    }
}

TEST(FolderMarks, AreSavedAsAWholeSectionBesideTheOtherSettings)
{
    MemoryDisk dir;
    dir.write("Init.ini",
              "[System]\r\nInterval=2:00:00\r\n\r\n"
              "[TFormSettingDirectoryStorage]\r\nCount=4\r\nItem0=1\r\nItem1=2\r\nItem2=1\r\nItem3=1\r\n\r\n"
              "[Extra]\r\nKeep=1\r\n");
    ProfileFile settings(dir.files, dir.path("Init.ini"));
    FolderList list = listOf(3);
    LoadFolderMarks(list, settings);
    // Loading gave the marks 1, 2, 1 and left Item3 unused, as the list has three entries.
    // Removing the first moves the others up to 2, 1, and the new entry at index 2 is then
    // checked, so 2, 1, 1 is saved and the old Item3 must be gone.
    list.remove(0);
    list.append("/new");
    list.setMark(2, Mark::Checked);
    SaveFolderMarks(list, settings);
    EXPECT_EQ(dir.read("Init.ini"), "[System]\r\nInterval=2:00:00\r\n\r\n"
                                    "[TFormSettingDirectoryStorage]\r\nCount=3\r\nItem0=2\r\nItem1=1\r\nItem2=1\r\n\r\n"
                                    "[Extra]\r\nKeep=1\r\n");

    // An empty list is saved as Count=0 with no items, not as a missing section.
    SaveFolderMarks(FolderList{}, settings);
    EXPECT_EQ(settings.readString(kMarksSection, "Count", ""), "0");
    EXPECT_EQ(settings.readString(kMarksSection, "Item0", "none"), "none");
}

TEST(FolderMarks, AFailedSaveLeavesTheOldSectionWhole)
{
    MemoryDisk dir;
    const std::string old = "[TFormSettingDirectoryStorage]\r\nCount=2\r\nItem0=1\r\nItem1=2\r\n";
    const std::string path = dir.write("Init.ini", old);
    // Forty marks need 432 bytes with their header and Count, far more than the 64 that are free.
    dir.files.freeSpace = 64;
    ProfileFile settings(dir.files, path);
    EXPECT_EQ(errorOf([&] { SaveFolderMarks(listOf(40), settings); }), "Unable to write to " + path);
    EXPECT_EQ(dir.read("Init.ini"), old);
}

} // namespace
} // namespace vistorra
