#pragma once

#include <QIcon>

namespace vistorra::qt {

// The program's own icon, drawn at 16, 32 and 48 pixels: a framed landscape picture with a
// circular arrow, for "a picture that changes".
QIcon makeAppIcon();

} // namespace vistorra::qt
