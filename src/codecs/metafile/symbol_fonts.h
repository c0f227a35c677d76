#pragma once
// The symbol fonts of Windows (Symbol, Wingdings, Wingdings 2 and 3, Webdings) give their
// glyphs byte codes, not the characters they show. Text in them is drawn here with fonts that
// carry those glyphs at their Unicode code points (OpenSymbol, DejaVu Sans), so each code is
// turned into the character it stands for.

#include <string_view>

namespace vistorra::metafile {

enum class SymbolFont { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings };

// Which symbol font a face name (any case) is, if any.
SymbolFont symbolFontOf(std::string_view face);

// The character a code of the font shows: codes 0x20-0xFF, and the private-use codes
// U+F020-U+F0FF that Unicode text in these fonts uses for them. Other characters are kept; a
// code whose glyph has no character here becomes a bullet, which still marks its place.
char32_t symbolFontCharacter(SymbolFont font, char32_t code);

} // namespace vistorra::metafile
