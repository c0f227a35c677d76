#pragma once
// The outcome of decoding one picture file.

namespace vistorra {

enum class DecodeStatus {
    Ok,
    Truncated,   // the data ends before the picture does
    Corrupt,     // a value in the file is impossible or inconsistent
    Unsupported, // a valid variant of the format that we do not decode
    TooLarge,    // valid, but its BMP file would not fit the format's 32-bit size fields
    Io,          // the file could not be opened or read
};

const char* toString(DecodeStatus status);

} // namespace vistorra
