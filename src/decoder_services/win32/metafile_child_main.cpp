// vistorra-metafile.exe: draws one metafile with GDI (or GDI+) for the program, in a process of
// its own (see gdi_metafile_player.h). Reads the request from standard input to its end, answers on
// standard output with a status byte and, when drawn, the pixel rows. Not for people to run.
#include <windows.h>
// GDI+'s headers need min and max of their own, and the COM basics.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
// GDI+ takes the COM property types (PROPID) from objidl.h, which must come first: a block
// of its own, so that sorting the includes keeps the order.
#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>
#include <new>
#include <vector>

#include "codecs/decode_status.h"
#include "codecs/metafile/emf_player.h"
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

// GDI skips EMF+ records: a file that they alone draw is GDI+'s to play, as Windows' own
// programs show it. A dual file (EMF+ records with EMF ones drawing the same picture) stays
// GDI's, as the other build draws its EMF records too.
bool onlyItsEmfPlusRecordsDraw(const vistorra::SystemMetafile& metafile)
{
    vistorra::metafile::EmfHeader header;
    return metafile.kind == vistorra::SystemMetafile::Kind::Enhanced &&
           vistorra::metafile::readEmfHeader(metafile.records, header) == vistorra::DecodeStatus::Ok &&
           header.emfPlusOnly;
}

bool playWithGdiPlus(void* dc, void* records, int width, int height)
{
    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &startup, nullptr) != Gdiplus::Ok) {
        return false;
    }
    bool played = false;
    {
        Gdiplus::Metafile picture(static_cast<HENHMETAFILE>(records), FALSE); // the caller deletes it
        Gdiplus::Graphics graphics(static_cast<HDC>(dc));
        played = picture.GetLastStatus() == Gdiplus::Ok && graphics.GetLastStatus() == Gdiplus::Ok &&
                 graphics.DrawImage(&picture, 0, 0, width, height) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return played;
}

bool allWhite(const std::vector<std::uint8_t>& rows, int width, std::size_t stride)
{
    const std::size_t used = static_cast<std::size_t>(width) * 3; // the rest of a row is padding
    for (std::size_t row = 0; row + used <= rows.size(); row += stride) {
        if (!std::all_of(rows.begin() + row, rows.begin() + row + used, [](std::uint8_t b) { return b == 0xFF; })) {
            return false;
        }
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
        const bool plusOnly = onlyItsEmfPlusRecordsDraw(metafile);
        vistorra::DecodeStatus status =
            vistorra::drawMetafileWithGdi(metafile, rows, plusOnly ? playWithGdiPlus : nullptr);
        // EMF+ records that draw nothing leave the picture to the EMF records, as on Linux.
        if (plusOnly && status == vistorra::DecodeStatus::Ok && allWhite(rows, metafile.width, stride)) {
            status = vistorra::drawMetafileWithGdi(metafile, rows);
        }
        return answer(output, status, rows);
    } catch (const std::bad_alloc&) {
        return answer(output, vistorra::DecodeStatus::TooLarge);
    }
}
