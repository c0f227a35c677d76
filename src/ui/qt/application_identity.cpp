#include "ui/qt/application_identity.h"

#include <QApplication>

#include "app/form_setting.h"
#include "ui/qt/app_icon.h"

namespace vistorra::qt {

void setApplicationIdentity()
{
    // The application's name, not its display name: Qt appends a display name to the title of
    // every window on X11 and Wayland ("Опции Vistorra — Смена обоев"), where each window's
    // own title must stand alone. The name is the X11 class of the windows, by which the
    // taskbar groups and names them, and the title of the StatusNotifierItem.
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // The identity of the program file: the Wayland application id and the desktop file.
    QApplication::setDesktopFileName(QStringLiteral("vistorra"));
    QApplication::setWindowIcon(makeAppIcon());
}

} // namespace vistorra::qt
