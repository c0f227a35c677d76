#pragma once
// Where the program's windows stand and how their controls are laid out, in pixels at 96 dots
// per inch: the same in both front ends, which scale them to the screen.

namespace vistorra {

struct WindowBox {
    int left, top, width, height;
};

// The options window: its frame, the client area the frame leaves (4 px borders, a 23 px
// caption), the panels the controls keep to (the folder buttons above, the interval and the
// window's buttons below, the two flat buttons on the right of the folder list, which takes
// the rest), and each control's place in its panel. The window's own buttons keep their
// distance from the right edge as the window is resized.
struct OptionsWindowPlaces {
    WindowBox frame{282, 182, 525, 339};
    int clientWidth = 517, clientHeight = 312;
    int topPanel = 37, bottomPanel = 65, rightPanel = 25;
    // The top panel.
    WindowBox directoryLabel{8, 16, 160, 18}, removeAll{173, 5, 99, 25}, remove{277, 5, 99, 25}, add{384, 5, 99, 25};
    // The right panel.
    WindowBox selectAll{3, 48, 16, 49}, unselectAll{3, 112, 16, 49};
    // The bottom panel.
    WindowBox countLabel{8, 8, 340, 16}, intervalLabel{5, 31, 101, 26}, interval{112, 36, 57, 21};
    WindowBox startChange{360, 8, 145, 17}, ok{196, 32, 107, 25}, apply{308, 32, 99, 25}, cancel{412, 32, 99, 25};
};
inline constexpr OptionsWindowPlaces kOptionsWindow;

// The folder browse dialog's frame.
inline constexpr WindowBox kBrowseDialog{449, 183, 278, 314};

} // namespace vistorra
