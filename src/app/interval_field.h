#pragma once
// The interval field: a masked edit of six digit positions in three pairs between two fixed
// time separators ("!99:99:99"), where an unfilled position shows as "0".

#include <array>
#include <string>
#include <string_view>

namespace vistorra {

class IntervalField {
public:
    static constexpr int kDigits = 6;
    static constexpr int kLength = 8;

    explicit IntervalField(char separator = ':') : separator_(separator) { digits_.fill(' '); }

    char separator() const { return separator_; }

    // Lays each part of a time text ("1:00:00") into its pair from the right, filling the pair
    // with "0" on the left; a part longer than its pair keeps its last two characters. An
    // AM/PM marker is folded into the hours, as the field has no room for it.
    void setFromTimeText(std::string_view text, std::string_view amMarker = "AM", std::string_view pmMarker = "PM");

    // The eight characters with the separators in place and a blank in every digit position
    // that shows "0", typed or not.
    std::string text() const;
    // The eight characters as shown: "01:00:00".
    std::string displayText() const;
    // The text that Apply reads: text() with every blank turned back into "0".
    std::string appliedText() const { return displayText(); }

    // Editing as the user types: position is a character index 0..7; separator positions
    // are skipped. A non-digit is refused (returns false).
    bool typeDigit(int position, char digit);
    void clearDigit(int position);
    // Typing or pasting text over the selection [selectionStart, selectionStart + selectionLength)
    // (an empty one: at the cursor), as a masked edit does: when text holds a digit, the
    // selected positions are blanked first; then each digit of text fills the next digit
    // position, the separators stepped over, until the field ends. What is not a digit in text
    // (the separators of a pasted time) is passed over. Returns the cursor after the last digit
    // laid, selectionStart when none was.
    int typeText(int selectionStart, int selectionLength, std::string_view text);
    // Blanks the digit positions of [start, start + length): Backspace or Delete on a selection.
    void clearDigits(int start, int length);
    // The digit position (0..5) of a character index, -1 for a separator.
    static int digitIndexOf(int characterIndex);
    // The next digit position at or after the character index cursor; kLength at the end.
    static int nextDigitPosition(int cursor);

private:
    std::array<char, kDigits> digits_{};
    char separator_;
};

} // namespace vistorra
