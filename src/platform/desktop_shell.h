#pragma once
// The desktop shell that shows the wallpaper: one implementation per desktop environment
// (and per operating system), and a fake for tests.

#include <memory>
#include <stdexcept>
#include <string>

namespace vistorra {

class Bitmap;

// Raised when no shell object can be made for this session (no supported desktop, or its
// service is missing). The change operation treats it like any other failed attempt.
class ShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Names the picture file to show. Nothing is visible until applyChanges.
    virtual void setWallpaper(const std::string& path) = 0;
    // The picture the file named next holds, as the preparation left it in memory (null when
    // it is not at hand). A shell that paints the wallpaper itself draws from it instead of
    // reading the file back; the others need only the file.
    virtual void setPreparedPicture(std::shared_ptr<const Bitmap> picture) { (void)picture; }
    // Makes the desktop show the wallpaper named last, even when the path is the same as the
    // previous change's and only the file behind it is new.
    virtual void applyChanges() = 0;
    // Whether both calls may run on a worker thread while the user interface waits: the shell
    // holds nothing bound to the thread that made it (no COM apartment, no toolkit object).
    // Those that take long (reading and uploading a large picture) say so.
    virtual bool mayRunAside() const { return false; }
};

class DesktopShellFactory {
public:
    virtual ~DesktopShellFactory() = default;
    // A new shell object for one change; throws ShellError when none can be made.
    virtual std::shared_ptr<DesktopShell> create() = 0;
};

} // namespace vistorra
