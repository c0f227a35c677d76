#pragma once
// Every key the program keeps in Init.ini, with its section and default, in one place.

namespace vistorra::settings_keys {

inline constexpr const char* kSystemSection = "System";
inline constexpr const char* kInterval = "Interval";                 // time text; default one hour
inline constexpr const char* kCheckStartChange = "CheckStartChange"; // number; non-zero is on; default off
inline constexpr const char* kCount = "Count";                       // in the marks section; default 0
inline constexpr const char* kItemPrefix = "Item"; // "Item0", "Item1", … in the marks section; default 0

inline constexpr const char* kSettingsFileName = "Init.ini";
inline constexpr const char* kFolderFileName = "folder.dat";

} // namespace vistorra::settings_keys
