// Start-up (FormCreate) and the settings save (BApplyClick) over files on a disk in memory,
// with the clock, the current directory and the desktop faked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "settings/error_of.h"
#include "support/latin1_code_page.h"
#include "support/memory_disk.h"
#include "support/test_platform.h"
#include "util/error.h"
#include "util/path.h"

namespace vistorra {
namespace {

using testing::errorOf;
using testing::MemoryDisk;

class RecordingView final : public FormView {
public:
    std::vector<std::string> calls;
    void countLabelChanged() override { calls.emplace_back("count"); }
    void timerEnabledChanged() override { calls.emplace_back("timer"); }
    void folderListChanged() override { calls.emplace_back("list"); }
    void settingsControlsChanged() override { calls.emplace_back("controls"); }
};

// The C locale's long time format: 24 hours with a leading zero.
LongTimeFormat cLocaleFormat()
{
    LongTimeFormat format;
    format.leadingZeroHours = true;
    return format;
}

constexpr LocalTimeMs kStart = 1'700'000'000'000;

// "/", or a drive's root "C:\\", which keeps its one separator.
std::string rootOfSystem()
{
    return path::kNative == path::Style::Windows ? "C:\\" : "/";
}

class FormCreateTest : public ::testing::Test {
protected:
    explicit FormCreateTest(LongTimeFormat format = cLocaleFormat(), const CodePage& codePage = unchangedBytes())
        : system(dir.root(), &dir.files), form(testing::TestPlatform{.files = dir.files,
                                                                     .clock = clock,
                                                                     .lister = dir.files,
                                                                     .system = system,
                                                                     .folders = dir.files,
                                                                     .settingsCodePage = codePage,
                                                                     .timeFormat = format},
                                               shells, view)
    {
    }

    std::string path(const std::string& name) const { return dir.path(name); }

    void typeIntoField(const std::string& text)
    {
        for (int i = 0; i < IntervalField::kLength; ++i) {
            if (IntervalField::digitIndexOf(i) >= 0) {
                form.EInterval.clearDigit(i);
                if (text[static_cast<std::size_t>(i)] != ' ') {
                    form.EInterval.typeDigit(i, text[static_cast<std::size_t>(i)]);
                }
            }
        }
    }

    MemoryDisk dir;
    FakeClock clock{kStart};
    FakeSystemInfo system;
    FakeShellFactory shells;
    RecordingView view;
    FormSetting form;
};

TEST_F(FormCreateTest, StartsWithDefaultsWhenNoSettingsFileExists)
{
    form.FormCreate();
    EXPECT_EQ(form.ProgramDir, dir.withSeparator());
    EXPECT_EQ(form.SettingsFile->path(), path("Init.ini"));
    EXPECT_EQ(form.LastChangeTime, kStart);
    EXPECT_EQ(form.ChangeInterval, kOneHourMs);
    EXPECT_FALSE(form.CheckStartChange);
    EXPECT_EQ(form.DirectoryStorage.count(), 0u);
    EXPECT_EQ(form.PictureCount, 0);
    EXPECT_EQ(form.EInterval.displayText(), "01:00:00");
    EXPECT_EQ(form.LCountJpg, "Сейчас в базе насчитано 0 рисунков.");
    EXPECT_FALSE(form.ExitRequested);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"controls", "list", "count"}));
    EXPECT_EQ(shells.created, 0);
    EXPECT_TRUE(dir.files.names(dir.root()).empty()) << "start-up writes no file";
}

TEST_F(FormCreateTest, ProgramDirEndsInOneSeparator)
{
    const struct {
        std::string current;
        std::string programDir;
    } cases[] = {{rootOfSystem(), rootOfSystem()},
                 {dir.root(), dir.withSeparator()},
                 {dir.withSeparator(), dir.withSeparator()}};
    for (const auto& c : cases) {
        system.setCurrentDirectory(c.current);
        form.FormCreate();
        EXPECT_EQ(form.ProgramDir, c.programDir);
        EXPECT_EQ(form.SettingsFile->path(), c.programDir + "Init.ini");
    }
}

TEST_F(FormCreateTest, ReadsTheIntervalTheStartUpChoiceTheListAndItsMarks)
{
    dir.write("pictures/one/a.jpg");
    dir.write("pictures/one/b.PNG");
    dir.write("pictures/two/c.jpg");
    dir.write("folder.dat", path("pictures/one") + "\r\n" + path("pictures/two") + "\r\n\r\n");
    dir.write("Init.ini", "[System]\r\nInterval=1:30:00\r\nCheckStartChange=0\r\n"
                          "[TFormSettingDirectoryStorage]\r\nCount=3\r\nItem0=1\r\nItem1=2\r\nItem2=1\r\n");
    form.FormCreate();
    EXPECT_EQ(form.ChangeInterval, 90 * 60'000);
    EXPECT_EQ(form.EInterval.displayText(), "01:30:00");
    ASSERT_EQ(form.DirectoryStorage.count(), 3u);
    EXPECT_EQ(form.DirectoryStorage.at(0).mark, Mark::Checked);
    EXPECT_EQ(form.DirectoryStorage.at(1).mark, Mark::Grayed);
    EXPECT_EQ(form.DirectoryStorage.at(2).path, "");
    EXPECT_EQ(form.DirectoryStorage.at(2).mark, Mark::Checked);
    EXPECT_EQ(form.PictureCount, 2) << "only the checked folder counts";
}

TEST_F(FormCreateTest, UnreadableValuesGiveTheDefaults)
{
    dir.write("Init.ini", "[System]\r\nInterval=99:99:99\r\nCheckStartChange=yes\r\n");
    form.FormCreate();
    EXPECT_EQ(form.ChangeInterval, kOneHourMs);
    EXPECT_FALSE(form.CheckStartChange);

    dir.write("Init.ini", "[System]\r\nInterval=\r\nCheckStartChange=7\r\n");
    shells.refuseCreate = true;
    form.FormCreate(); // the start-up change runs, finds no picture and does not fail
    EXPECT_EQ(form.ChangeInterval, kOneHourMs);
    EXPECT_TRUE(form.CheckStartChange);
    EXPECT_EQ(form.PictureCount, 0);
}

TEST_F(FormCreateTest, AFolderListThatCannotBeLoadedIsIgnored)
{
    // folder.dat missing: the marks are not read, the list stays empty.
    dir.write("Init.ini", "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=1\r\n");
    EXPECT_EQ(errorOf([&] { form.FormCreate(); }), "no exception");
    EXPECT_EQ(form.DirectoryStorage.count(), 0u);

    // folder.dat is a folder.
    dir.mkdir("folder.dat");
    EXPECT_EQ(errorOf([&] { form.FormCreate(); }), "no exception");
    EXPECT_EQ(form.DirectoryStorage.count(), 0u);
}

TEST_F(FormCreateTest, MarksThatCannotBeReadLeaveTheListUnchecked)
{
    dir.write("folder.dat", "/a\r\n/b\r\n");
    dir.mkdir("Init.ini");
    form.FormCreate();
    ASSERT_EQ(form.DirectoryStorage.count(), 2u);
    EXPECT_EQ(form.DirectoryStorage.at(0).mark, Mark::Unchecked);
    EXPECT_EQ(form.ChangeInterval, kOneHourMs);
}

TEST_F(FormCreateTest, ApplyWithAnEmptyListWritesBothFiles)
{
    form.FormCreate();
    form.BApplyClick();
    EXPECT_EQ(dir.read("folder.dat"), "");
    EXPECT_EQ(dir.read("Init.ini"), "[TFormSettingDirectoryStorage]\r\nCount=0\r\n\r\n"
                                    "[System]\r\nInterval=01:00:00\r\nCheckStartChange=0\r\n");
}

TEST_F(FormCreateTest, ApplySavesTheListTheMarksTheIntervalAndTheChoiceInPlace)
{
    dir.write("folder.dat", "/old\r\n");
    dir.write("Init.ini", "[System]\r\nInterval=2:00:00\r\nCheckStartChange=0\r\nOther=kept\r\n\r\n"
                          "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=2\r\n");
    form.FormCreate();
    form.DirectoryStorage.append("/new");
    form.DirectoryStorage.setMark(1, Mark::Checked);
    form.CheckStartChange = true;
    typeIntoField("01:30:00");
    clock.advance(5'000);
    form.BApplyClick();
    EXPECT_EQ(dir.read("folder.dat"), "/old\r\n/new\r\n");
    EXPECT_EQ(dir.read("Init.ini"), "[System]\r\nInterval=01:30:00\r\nCheckStartChange=1\r\nOther=kept\r\n\r\n"
                                    "[TFormSettingDirectoryStorage]\r\nCount=2\r\nItem0=2\r\nItem1=1\r\n");
    EXPECT_EQ(form.ChangeInterval, 90 * 60'000);
    EXPECT_EQ(form.LastChangeTime, kStart) << "Apply does not restart the rotation";
}

TEST_F(FormCreateTest, AnInvalidIntervalStopsApplyAfterTheListAndMarks)
{
    dir.write("Init.ini", "[System]\r\nInterval=2:00:00\r\n");
    form.FormCreate();
    form.DirectoryStorage.append("/a");
    typeIntoField("99:99:99");
    EXPECT_EQ(errorOf([&] { form.BApplyClick(); }), "'99:99:99' is not a valid time");
    EXPECT_EQ(dir.read("folder.dat"), "/a\r\n");
    EXPECT_EQ(form.SettingsFile->readString("TFormSettingDirectoryStorage", "Count", ""), "1");
    EXPECT_EQ(form.SettingsFile->readString("System", "Interval", ""), "2:00:00");
    EXPECT_EQ(form.SettingsFile->readString("System", "CheckStartChange", "none"), "none");
    EXPECT_EQ(form.ChangeInterval, 2 * kOneHourMs);
}

TEST_F(FormCreateTest, AnUnfilledFieldStoresAZeroInterval)
{
    form.FormCreate();
    typeIntoField("  :  :  ");
    form.BApplyClick();
    EXPECT_EQ(form.ChangeInterval, 0);
    EXPECT_EQ(form.SettingsFile->readString("System", "Interval", ""), "00:00:00");
}

class FormCreatePlainFormatTest : public FormCreateTest {
protected:
    FormCreatePlainFormatTest() : FormCreateTest(LongTimeFormat{}) {}
};

TEST_F(FormCreatePlainFormatTest, StoresTheParsedTimeNotTheFieldsText)
{
    form.FormCreate();
    EXPECT_EQ(form.EInterval.displayText(), "01:00:00");
    typeIntoField("01:30:00");
    form.BApplyClick();
    EXPECT_EQ(form.SettingsFile->readString("System", "Interval", ""), "1:30:00");
    typeIntoField("  :  :  ");
    form.BApplyClick();
    EXPECT_EQ(form.SettingsFile->readString("System", "Interval", ""), "0:00:00");
}

TEST_F(FormCreateTest, ApplyFailuresNameTheFileAndStopTheSave)
{
    // The folder is gone: folder.dat cannot be created and nothing else is written.
    system.setCurrentDirectory(dir.path("gone"));
    form.FormCreate();
    typeIntoField("03:00:00");
    EXPECT_EQ(errorOf([&] { form.BApplyClick(); }), "Cannot create file " + form.ProgramDir + "folder.dat");
    EXPECT_EQ(form.ChangeInterval, kOneHourMs);
    EXPECT_FALSE(dir.exists("gone"));

    // Init.ini cannot be replaced: folder.dat is written, the rest is not.
    system.setCurrentDirectory(dir.root());
    dir.mkdir("Init.ini");
    form.FormCreate();
    form.DirectoryStorage.append("/a");
    typeIntoField("03:00:00");
    EXPECT_EQ(errorOf([&] { form.BApplyClick(); }), "Unable to write to " + path("Init.ini"));
    EXPECT_EQ(dir.read("folder.dat"), "/a\r\n");
    EXPECT_EQ(form.ChangeInterval, kOneHourMs);
}

// A folder with a line break in its name cannot be a line of folder.dat: the rest is saved,
// marks, interval and start-up choice included, and the message names that folder.
TEST_F(FormCreateTest, AFolderWithALineBreakIsLeftOutOfTheSaveAndNamed)
{
    form.FormCreate();
    form.DirectoryStorage.setMark(form.DirectoryStorage.append("/a"), Mark::Checked);
    form.DirectoryStorage.setMark(form.DirectoryStorage.append("/b\nc"), Mark::Checked);
    form.DirectoryStorage.append("/d\re");
    form.DirectoryStorage.append("/f");
    typeIntoField("03:00:00");
    form.CheckStartChange = true;
    EXPECT_EQ(errorOf([&] { form.BApplyClick(); }),
              "The folder \"/b\\nc\" was not saved: folder.dat keeps one folder a line, and its name holds a "
              "line break");
    EXPECT_EQ(dir.read("folder.dat"), "/a\r\n/f\r\n");
    const std::string ini = dir.read("Init.ini");
    EXPECT_NE(ini.find("Count=2\r\nItem0=1\r\nItem1=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CheckStartChange=1"), std::string::npos) << ini;
    EXPECT_EQ(form.ChangeInterval, 3 * kOneHourMs);
    EXPECT_EQ(form.DirectoryStorage.count(), 4u) << "the folder stays in the list for this run";
}

TEST_F(FormCreateTest, ApplyOnAFullDiskKeepsTheOldFolderList)
{
    dir.write("folder.dat", "/old\r\n");
    form.FormCreate();
    form.DirectoryStorage.append("/a/folder/with/a/long/enough/name");
    dir.files.freeSpace = 16;
    EXPECT_EQ(errorOf([&] { form.BApplyClick(); }), "Stream write error");
    EXPECT_EQ(dir.read("folder.dat"), "/old\r\n");
}

class FormCreateCodePageTest : public FormCreateTest {
protected:
    FormCreateCodePageTest() : FormCreateTest(cLocaleFormat(), latin1) {}
    static const testing::Latin1CodePage latin1;
};
const testing::Latin1CodePage FormCreateCodePageTest::latin1;

TEST_F(FormCreateCodePageTest, TheFolderListIsReadAndSavedInTheCodePage)
{
    dir.write("folder.dat", "/Caf\xe9\r\n");
    dir.write("Init.ini", "[TFormSettingDirectoryStorage]\r\nCount=1\r\nItem0=1\r\n");
    form.FormCreate();
    ASSERT_EQ(form.DirectoryStorage.count(), 1u);
    EXPECT_EQ(form.DirectoryStorage.at(0).path, "/Café");

    form.DirectoryStorage.append("/Über");
    form.BApplyClick();
    EXPECT_EQ(dir.read("folder.dat"), "/Caf\xe9\r\n/\xdc"
                                      "ber\r\n");
}

// A folder the code page cannot spell is stored by its short name where it has one; one with no
// short name, or one the code page cannot spell either, is left out with its mark, the first
// such named in the error, and everything else is saved. The list itself keeps the long names.
TEST_F(FormCreateCodePageTest, AFolderTheCodePageCannotNameIsStoredByItsShortNameOrLeftOut)
{
    system.shortPaths = {{"/Папка", "/PAPKA~1"}, {"/Лето", "/Лето"}};
    form.FormCreate();
    for (const char* folder : {"/Café", "/Папка", "/Зима", "/Лето", "/b"}) {
        form.DirectoryStorage.append(folder);
    }
    form.DirectoryStorage.setMark(1, Mark::Checked);
    form.DirectoryStorage.setMark(2, Mark::Checked);
    form.DirectoryStorage.setMark(4, Mark::Grayed);
    form.CheckStartChange = true;
    typeIntoField("03:00:00");

    EXPECT_EQ(errorOf([&] { form.BApplyClick(); }), formatMessage(kFolderNotSavedMessage, "/Зима"))
        << "the first folder left out is named";
    EXPECT_EQ(dir.read("folder.dat"), "/Caf\xe9\r\n/PAPKA~1\r\n/b\r\n");
    EXPECT_EQ(form.SettingsFile->readString(kMarksSection, "Count", ""), "3");
    EXPECT_EQ(form.SettingsFile->readString(kMarksSection, "Item0", ""), "0");
    EXPECT_EQ(form.SettingsFile->readString(kMarksSection, "Item1", ""), "1");
    EXPECT_EQ(form.SettingsFile->readString(kMarksSection, "Item2", ""), "2");
    EXPECT_EQ(form.SettingsFile->readString("System", "Interval", ""), "03:00:00");
    EXPECT_EQ(form.SettingsFile->readString("System", "CheckStartChange", ""), "1");
    EXPECT_EQ(form.ChangeInterval, 3 * kOneHourMs);
    ASSERT_EQ(form.DirectoryStorage.count(), 5u);
    EXPECT_EQ(form.DirectoryStorage.at(1).path, "/Папка");
    EXPECT_EQ(form.DirectoryStorage.at(3).path, "/Лето");
}

} // namespace
} // namespace vistorra
