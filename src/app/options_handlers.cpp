// The options window's buttons and folder list, and the browse dialog's walk.
#include "app/form_setting.h"

#include <vector>

#include "settings/folder_dat.h"
#include "util/error.h"

namespace vistorra {

void FormSetting::BAddClick()
{
    // One walk at a time; the window takes no input while one runs, so this is a safeguard.
    if (Walk) {
        return;
    }
    const std::optional<std::string> chosen = view_.runBrowseDialog();
    if (!chosen) {
        return;
    }
    BBrowsOkClick(*chosen);
}

void FormSetting::BBrowsOkClick(const std::string& folder)
{
    if (!fitsOnALine(folder)) {
        throw Error(formatMessage(kUnstorableFolderMessage, visibleLineBreaks(folder)));
    }
    const std::size_t first = DirectoryStorage.append(folder);
    DirectoryStorage.setMark(first, Mark::Checked);
    view_.foldersAppended(first, 1);
    Walk = std::make_unique<FolderWalk>(platform_.folders, platform_.collation, folder);
    view_.walkStateChanged();
}

void FormSetting::WalkPump(std::size_t maxEntries)
{
    if (!Walk) {
        return;
    }
    // finished() is read before taking, so that finds made after the last take are not lost.
    const bool ended = Walk->finished();
    std::vector<std::string> found;
    Walk->take(found, maxEntries);
    if (!found.empty()) {
        const std::size_t first = DirectoryStorage.count();
        for (std::string& path : found) {
            DirectoryStorage.setMark(DirectoryStorage.append(std::move(path)), Mark::Checked);
        }
        view_.foldersAppended(first, found.size());
    }
    if (ended) {
        Walk.reset();
        BaseScanExecute();
    }
    view_.walkStateChanged();
}

void FormSetting::CancelWalk()
{
    if (!Walk) {
        return;
    }
    Walk->cancel();
    Walk.reset();
    BaseScanExecute();
    view_.walkStateChanged();
}

void FormSetting::BRemoveClick()
{
    std::size_t i = 0;
    bool removed = false;
    while (i < DirectoryStorage.count()) {
        if (DirectoryStorage.at(i).selected) {
            DirectoryStorage.remove(i);
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed) {
        view_.folderListChanged();
    }
    BaseScanExecute();
}

void FormSetting::BRemoveAllClick()
{
    DirectoryStorage.clear();
    view_.folderListChanged();
    BaseScanExecute();
}

void FormSetting::BSSelectAllClick()
{
    for (std::size_t i = 0; i < DirectoryStorage.count(); ++i) {
        DirectoryStorage.setMark(i, Mark::Checked);
    }
    view_.folderListChanged();
    BaseScanExecute();
}

void FormSetting::BSUnSelectAllClick()
{
    for (std::size_t i = 0; i < DirectoryStorage.count(); ++i) {
        DirectoryStorage.setMark(i, Mark::Unchecked);
    }
    view_.folderListChanged();
    BaseScanExecute();
}

void FormSetting::BOkClick()
{
    BApplyClick();
    FormDestroy();
}

void FormSetting::DirectoryStorageClickCheck(std::size_t index)
{
    if (index >= DirectoryStorage.count()) {
        return;
    }
    const Mark next = DirectoryStorage.at(index).mark == Mark::Checked ? Mark::Unchecked : Mark::Checked;
    DirectoryStorage.setMark(index, next);
    view_.folderListChanged();
    BaseScanExecute();
}

} // namespace vistorra
