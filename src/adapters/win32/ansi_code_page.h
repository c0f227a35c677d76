#pragma once

#include "platform/code_page.h"

namespace vistorra {

// A Windows code page, by default the system's ANSI code page (GetACP), in which Init.ini
// and folder.dat have always been written on Windows: what the profile functions of the A
// family read and write. A character it lacks is refused, never stored as "?" or as a
// look-alike (no best fit), so a folder is never saved as another folder's name.
class AnsiCodePage final : public CodePage {
public:
    AnsiCodePage();
    explicit AnsiCodePage(unsigned codePage) : codePage_(codePage) {}
    std::string toText(std::string_view bytes) const override;
    std::optional<std::string> toBytes(std::string_view text) const override;
    unsigned number() const { return codePage_; }

private:
    unsigned codePage_;
};

} // namespace vistorra
