#pragma once

#include <locale.h>

#include "platform/folder_source.h"

namespace vistorra {

// The order in which the desktop's file managers list names: the collation of the locale that
// the environment names (LC_ALL, LC_COLLATE, LANG), without regard to case, and runs of digits
// compared as numbers, so that "2" comes before "10". Names are read as UTF-8.
class LocaleCollation final : public NameCollation {
public:
    // Takes the locale the environment names now; the plain C.UTF-8 order when that locale is
    // not installed.
    LocaleCollation();
    ~LocaleCollation() override;
    LocaleCollation(const LocaleCollation&) = delete;
    LocaleCollation& operator=(const LocaleCollation&) = delete;

    // Safe to call from several threads at once.
    int compare(std::string_view a, std::string_view b) const override;

private:
    locale_t locale_;
};

} // namespace vistorra
