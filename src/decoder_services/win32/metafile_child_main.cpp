// vistorra-metafile.exe: draws one metafile with GDI for the program, in a process of its own
// (see gdi_metafile_player.h). Reads the request from standard input to its end, answers on
// standard output with a status byte and, when drawn, the pixel rows. Not for people to run.
#include <windows.h>

#include <cstdint>
#include <new>
#include <vector>

#include "codecs/decode_status.h"
#include "decoder_services/win32/gdi_metafile_player.h"

namespace {

constexpr std::size_t kMaxRequest = std::size_t{1} << 32; // no picture file the program reads is larger

bool readRequest(HANDLE input, std::vector<std::uint8_t>& bytes)
{
    std::uint8_t buffer[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            return ::GetLastError() == ERROR_BROKEN_PIPE || got == 0;
        }
        if (bytes.size() + got > kMaxRequest) {
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

bool writeAll(HANDLE output, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(size < (1u << 20) ? size : (1u << 20));
        if (!::WriteFile(output, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

int answer(HANDLE output, vistorra::DecodeStatus status, const std::vector<std::uint8_t>& rows = {})
{
    const auto byte = static_cast<std::uint8_t>(status);
    const bool sent = writeAll(output, &byte, 1) &&
                      (status != vistorra::DecodeStatus::Ok || writeAll(output, rows.data(), rows.size()));
    return sent ? 0 : 1;
}

} // namespace

int main()
{
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    try {
        std::vector<std::uint8_t> request;
        vistorra::SystemMetafile metafile;
        if (!readRequest(input, request) || !vistorra::decodeMetafileRequest(request, metafile) ||
            metafile.width <= 0 || metafile.height <= 0) {
            return answer(output, vistorra::DecodeStatus::Corrupt);
        }
        const std::size_t stride = (static_cast<std::size_t>(metafile.width) * 3 + 3) & ~std::size_t{3};
        std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(metafile.height));
        const vistorra::DecodeStatus status = vistorra::drawMetafileWithGdi(metafile, rows);
        return answer(output, status, rows);
    } catch (const std::bad_alloc&) {
        return answer(output, vistorra::DecodeStatus::TooLarge);
    }
}
