// The settings save of an English Windows (code page 1252) with the program's own adapters on
// the real disk: a folder whose name that code page cannot spell.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/win32/ansi_code_page.h"
#include "adapters/win32/wide_text.h"
#include "app/form_setting.h"
#include "app/system_adapters.h"
#include "fakes/fake_shell.h"
#include "settings/error_of.h"
#include "settings/folder_dat.h"
#include "support/temp_dir.h"
#include "util/error.h"
#include "util/path.h"

namespace vistorra {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path)
{
    return win32::toUtf8(path.wstring());
}

// The program's start in a working folder of its own, as a user's start in it would be.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

// The system's services with the settings files spelt in another code page.
Platform withSettingsCodePage(const Platform& system, const CodePage& codePage)
{
    return {system.files,      system.clock,      system.lister,
            system.system,     system.folders,    system.collation,
            codePage,          system.timeFormat, system.pictureExtensions,
            system.preparation};
}

struct Program {
    explicit Program(const CodePage& codePage)
        : adapters(makeSystemAdapters()), form(withSettingsCodePage(adapters->platform(), codePage), shells, view)
    {
        form.FormCreate();
    }
    std::unique_ptr<SystemAdapters> adapters;
    FakeShellFactory shells;
    FormView view;
    FormSetting form;
};

std::string longPathOf(const std::string& path)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetLongPathNameW(win32::toWide(path).c_str(), buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::string() : win32::toUtf8(std::wstring(buffer, length));
}

TEST(WindowsSettings, AFolderTheCodePageCannotSpellIsSavedByItsShortNameAndAMissingOneIsLeftOut)
{
    testing::TempDir dir;
    const AnsiCodePage english(1252);
    fs::create_directory(dir.path() / L"work");
    const fs::path pictures = dir.path() / L"Обои за май";
    fs::create_directory(pictures);
    std::ofstream(pictures / L"a.bmp") << "x";
    const std::string cyrillic = utf8(pictures);
    const std::string missing = utf8(dir.path() / L"Нет такой");
    const std::string plain = utf8(dir.path() / L"work");

    InFolder inWork(dir.path() / L"work");
    {
        Program program(english);
        FormSetting& form = program.form;
        for (const std::string& folder : {cyrillic, missing, plain}) {
            form.DirectoryStorage.append(folder);
        }
        form.DirectoryStorage.setMark(0, Mark::Checked);
        form.DirectoryStorage.setMark(2, Mark::Grayed);
        form.CheckStartChange = true;
        EXPECT_EQ(testing::errorOf([&] { form.BApplyClick(); }), formatMessage(kFolderNotSavedMessage, missing));
        EXPECT_EQ(form.DirectoryStorage.at(0).path, cyrillic) << "the list keeps the long name";
    }

    // The next start finds the folder by its short name, its mark and the rest of the settings.
    Program program(english);
    const FormSetting& form = program.form;
    ASSERT_EQ(form.DirectoryStorage.count(), 2u);
    const std::string stored = form.DirectoryStorage.at(0).path;
    EXPECT_NE(stored, cyrillic);
    EXPECT_TRUE(english.toBytes(stored).has_value()) << stored;
    EXPECT_EQ(longPathOf(stored), cyrillic) << stored << " names another folder";
    EXPECT_EQ(form.DirectoryStorage.at(0).mark, Mark::Checked);
    EXPECT_EQ(form.DirectoryStorage.at(1).path, plain);
    EXPECT_EQ(form.DirectoryStorage.at(1).mark, Mark::Grayed);
    EXPECT_TRUE(form.CheckStartChange);
    EXPECT_EQ(form.PictureCount, 1) << "the start-up change counts the picture in the folder of the short name";
}

} // namespace
} // namespace vistorra
