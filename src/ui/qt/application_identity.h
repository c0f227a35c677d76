#pragma once
// How the desktop knows the program: its names and its icon.

namespace vistorra::qt {

// Sets them on the application, which must exist already; before its first window, whose X11
// class is fixed when it is made.
void setApplicationIdentity();

} // namespace vistorra::qt
