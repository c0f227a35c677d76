// vistorra-drive: runs the window logic's handlers with the program's own adapters in the
// current folder, for the proofs in scripts/ that kill, starve or fill the disk under them.
//
//   vistorra-drive apply A|B FOLDER   "Применить" once with folder list A or B (made from FOLDER);
//                                     the error box's text on stdout and status 1 when it fails
//   vistorra-drive apply-loop FOLDER  "Применить" with A, B, A, B, ... until killed; prints
//                                     "applying" once start-up is over
//   vistorra-drive change             one wallpaper change as "Сменить сейчас!" makes it; prints
//                                     "shown" or "not shown" and how long it took in ms
//
// Folder list A holds FOLDER and two folders below it, B five; the marks differ too. The
// interval and the start-up choice are kept as Init.ini has them, so every Init.ini that
// "Применить" writes is one of two whole files.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/error_text.h"
#include "app/form_setting.h"
#include "app/system_adapters.h"
#include "shells/linux/shells.h"

namespace {

using namespace vistorra;

// Counts the wallpapers the real shells were given.
class CountingShells final : public DesktopShellFactory {
public:
    explicit CountingShells(DesktopShellFactory& real) : real_(real) {}
    std::shared_ptr<DesktopShell> create() override
    {
        class Counting final : public DesktopShell {
        public:
            Counting(std::shared_ptr<DesktopShell> inner, int& shown) : inner_(std::move(inner)), shown_(shown) {}
            void setWallpaper(const std::string& path) override { inner_->setWallpaper(path); }
            void applyChanges() override
            {
                inner_->applyChanges();
                ++shown_;
            }

        private:
            std::shared_ptr<DesktopShell> inner_;
            int& shown_;
        };
        return std::make_shared<Counting>(real_.create(), shown);
    }
    int shown = 0;

private:
    DesktopShellFactory& real_;
};

void setFolderList(FormSetting& form, char which, const std::string& folder)
{
    form.DirectoryStorage.clear();
    const int count = which == 'A' ? 3 : 5;
    for (int i = 0; i < count; ++i) {
        const std::string path = i == 0 ? folder : folder + "/sub" + std::to_string(i);
        const std::size_t at = form.DirectoryStorage.append(path);
        const bool checked = which == 'A' ? i % 2 == 0 : i % 2 == 1;
        form.DirectoryStorage.setMark(at, checked ? Mark::Checked : Mark::Unchecked);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: vistorra-drive apply A|B FOLDER | apply-loop FOLDER | change\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    const auto adapters = makeSystemAdapters();
    const auto realShells = makeSessionShellFactory();
    CountingShells shells(*realShells);
    FormView view;
    FormSetting form(adapters->platform(), shells, view);
    // Start-up as the program's (with its start-up change, when Init.ini asks for one).
    form.RunHandler([&] { form.FormCreate(); });

    if (command == "apply" && argc == 4 && (std::strcmp(argv[2], "A") == 0 || std::strcmp(argv[2], "B") == 0)) {
        setFolderList(form, argv[2][0], argv[3]);
        try {
            form.BApplyClick();
        } catch (const std::exception& e) {
            std::printf("%s\n", ErrorBoxText(e.what()).c_str());
            return 1;
        }
        return 0;
    }
    if (command == "apply-loop" && argc == 3) {
        std::printf("applying\n");
        std::fflush(stdout);
        for (char which = 'A';; which = which == 'A' ? 'B' : 'A') {
            setFolderList(form, which, argv[2]);
            form.RunHandler([&] { form.BApplyClick(); });
        }
    }
    if (command == "change" && argc == 2) {
        const int before = shells.shown;
        const auto start = std::chrono::steady_clock::now();
        form.RunHandler([&] { form.ChangeWallExecute(); });
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s %lld\n", shells.shown > before ? "shown" : "not shown", static_cast<long long>(ms));
        return 0;
    }
    return usage();
}
