#pragma once
// The text of the error box that shows a failure no handler caught.

#include <string>
#include <string_view>

namespace vistorra {

// The message with a full stop added when it ends in a letter or a digit (of any script the
// program's texts use: Latin, Greek, Cyrillic); "Файл не найден" becomes "Файл не найден.",
// "Нет доступа!" stays as it is. A message that is not valid UTF-8 at its end is left alone.
std::string ErrorBoxText(std::string_view message);

} // namespace vistorra
