#pragma once

#include "platform/case_insensitive_order.h"
#include "platform/folder_source.h"

namespace vistorra {

// The user's locale's string comparison with case ignored (CompareStringEx with
// NORM_IGNORECASE on LOCALE_NAME_USER_DEFAULT): the rule by which names count as pictures.
class LocaleCaseInsensitiveOrder final : public CaseInsensitiveOrder {
public:
    int compare(std::string_view a, std::string_view b) const override;
};

// Folder names in the order of the file manager: the user's locale's, case ignored and runs of
// digits compared as numbers, so that "2" comes before "10" (CompareStringEx with
// LINGUISTIC_IGNORECASE | SORT_DIGITSASNUMBERS).
class LocaleNameCollation final : public NameCollation {
public:
    int compare(std::string_view a, std::string_view b) const override;
};

} // namespace vistorra
