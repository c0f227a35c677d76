#pragma once
// Where the program's windows stand and how their controls are laid out, in pixels at 96 dots
// per inch: the same in both front ends, which scale them to the screen.

namespace vistorra {

struct WindowBox {
    int left, top, width, height;
};

// The options window: its frame, the client area the frame leaves (4 px borders, a 23 px
// caption), and the panels the controls keep to (the interval above, the buttons below, the
// two flat buttons on the right of the folder list).
struct OptionsWindowPlaces {
    WindowBox frame;
    int clientWidth, clientHeight;
    int topPanel, bottomPanel, rightPanel;
};
inline constexpr OptionsWindowPlaces kOptionsWindow{{282, 182, 525, 339}, 517, 312, 37, 65, 25};

// The folder browse dialog's frame.
inline constexpr WindowBox kBrowseDialog{449, 183, 278, 314};

} // namespace vistorra
