#include "app/form_setting.h"

#include <optional>

#include "settings/folder_dat.h"
#include "settings/number_text.h"
#include "settings/settings_keys.h"
#include "settings/time_text.h"
#include "util/error.h"
#include "util/path.h"
#include "wallpaper/scan.h"

namespace vistorra {

namespace keys = settings_keys;

namespace {

char fieldSeparator(const LongTimeFormat& format)
{
    return format.timeSeparator.size() == 1 ? format.timeSeparator[0] : ':';
}

// The list as folder.dat and the marks can hold it, in list order with the marks. A folder whose
// name the code page cannot spell is stored by its short (8.3) name where it has one, which
// reaches the same folder and which the code page spells; the list on screen keeps the long
// name. A folder with neither, or whose name holds a line break, is left out with its mark and
// told of in notSaved (a message each), so that only it is lost and the rest is saved.
FolderList storableFolders(const FolderList& list, const CodePage& codePage, SystemInfo& system,
                           std::vector<std::string>& notSaved)
{
    FolderList stored;
    for (const FolderEntry& entry : list.entries()) {
        if (!fitsOnALine(entry.path)) {
            notSaved.push_back(formatMessage(kUnstorableFolderMessage, visibleLineBreaks(entry.path)));
            continue;
        }
        std::optional<std::string> form;
        if (folderDatLine(entry.path, codePage)) {
            form = entry.path;
        } else if (auto shortForm = system.shortPath(entry.path); shortForm && folderDatLine(*shortForm, codePage)) {
            form = std::move(shortForm);
        }
        if (!form) {
            notSaved.push_back(formatMessage(kFolderNotSavedMessage, entry.path));
            continue;
        }
        stored.setMark(stored.append(std::move(*form)), entry.mark);
    }
    return stored;
}

} // namespace

FormSetting::FormSetting(Platform platform, DesktopShellFactory& shells, FormView& view)
    : EInterval(fieldSeparator(platform.timeFormat)), platform_(std::move(platform)), shells_(shells), view_(view)
{
}

void FormSetting::FormCreate()
{
    Random.seed(static_cast<std::uint32_t>(platform_.clock.now()));
    PictureCount = 0;
    ProgramDir = path::withTrailingSeparator(platform_.system.currentDirectory());
    if (ProgramDir.empty()) {
        ProgramDir.push_back(path::separator());
    }
    ExitRequested = false;
    SettingsFile =
        std::make_unique<ProfileFile>(files(), ProgramDir + keys::kSettingsFileName, platform_.settingsCodePage);
    LastChangeTime = platform_.clock.now();
    PictureExtensions = platform_.pictureExtensions;

    const auto interval =
        parseTimeText(SettingsFile->readString(keys::kSystemSection, keys::kInterval, ""), platform_.timeFormat);
    ChangeInterval = interval.value_or(kOneHourMs);
    const auto startChange =
        parseNumberText(SettingsFile->readString(keys::kSystemSection, keys::kCheckStartChange, ""));
    CheckStartChange = startChange.value_or(0) != 0;
    EInterval.setFromTimeText(formatTimeText(ChangeInterval, platform_.timeFormat), platform_.timeFormat.amMarker,
                              platform_.timeFormat.pmMarker);
    view_.settingsControlsChanged();

    // A missing or broken folder list is no reason to stop: the program then runs with
    // what could be loaded, and the user adds folders again.
    try {
        DirectoryStorage.assignPaths(
            readFolderDat(files(), ProgramDir + keys::kFolderFileName, platform_.settingsCodePage));
        LoadFolderMarks(DirectoryStorage, *SettingsFile);
    } catch (...) {
    }
    view_.folderListChanged();

    if (CheckStartChange) {
        ChangeWallExecute();
    } else {
        BaseScanExecute();
    }
}

void FormSetting::BaseScanExecute()
{
    if (countRunning_) {
        recountAsked_ = true;
        return;
    }
    const Raised running(countRunning_);
    std::int32_t count = 0;
    do {
        recountAsked_ = false;
        // Copies of what it reads: a count the program no longer waits for outlives this call.
        auto result = std::make_shared<std::int32_t>(0);
        DirectoryLister& lister = platform_.lister;
        const bool counted =
            aside_.run(view_, AsideWork::Count,
                       [result, &lister, list = DirectoryStorage.checkedOnly(), extensions = PictureExtensions] {
                           *result = countPictures(
                               list, [&](const std::string& folder) { return DirScan(folder, lister, extensions); });
                       });
        if (!counted || ExitRequested) {
            return;
        }
        count = *result;
    } while (recountAsked_);
    showCount(count);
}

void FormSetting::showCount(std::int32_t count)
{
    PictureCount = count;
    LCountJpg = "Сейчас в базе насчитано " + std::to_string(PictureCount) + " рисунков.";
    view_.countLabelChanged();
}

std::int64_t FormSetting::DirScan(const std::string& folder, DirectoryLister& lister,
                                  const PictureExtensionSet& extensions)
{
    return countPicturesIn(folder, lister, extensions);
}

std::string FormSetting::PickPicture()
{
    return pickPicture(DirectoryStorage, platform_.lister, PictureExtensions, PictureCount, Random);
}

void FormSetting::BApplyClick()
{
    std::vector<std::string> notSaved;
    const FolderList stored = storableFolders(DirectoryStorage, platform_.settingsCodePage, platform_.system, notSaved);
    std::vector<std::string> paths;
    paths.reserve(stored.count());
    for (const FolderEntry& entry : stored.entries()) {
        paths.push_back(entry.path);
    }
    writeFolderDat(files(), ProgramDir + keys::kFolderFileName, paths, platform_.settingsCodePage);
    SaveFolderMarks(stored, *SettingsFile);

    const std::string text = EInterval.appliedText();
    const auto interval = parseTimeText(text, platform_.timeFormat);
    if (!interval) {
        throw Error(formatMessage("'%s' is not a valid time", text));
    }
    ChangeInterval = *interval;
    SettingsFile->writeString(keys::kSystemSection, keys::kInterval,
                              formatTimeText(ChangeInterval, platform_.timeFormat));
    SettingsFile->writeString(keys::kSystemSection, keys::kCheckStartChange, CheckStartChange ? "1" : "0");

    // Told only now that everything else is saved; the first folder left out stands for all.
    if (!notSaved.empty()) {
        throw Error(notSaved.front());
    }
}

} // namespace vistorra
