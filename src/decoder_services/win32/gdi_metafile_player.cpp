#include "decoder_services/win32/gdi_metafile_player.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "adapters/win32/unique_handle.h"
#include "codecs/bitmap.h"
#include "codecs/decode_limits.h"

namespace vistorra {
namespace {

struct DeleteEnhMetaFileHandle {
    void operator()(HENHMETAFILE handle) const { ::DeleteEnhMetaFile(handle); }
};
using EnhMetaFile = std::unique_ptr<std::remove_pointer_t<HENHMETAFILE>, DeleteEnhMetaFileHandle>;

struct DeleteDcHandle {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDcHandle>;

struct DeleteGdiObject {
    void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
using DibSection = std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteGdiObject>;

constexpr std::size_t kFrameOffset = 24; // the header's rclFrame, four 32-bit values

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

// GDI maps an enhanced metafile's frame (hundredths of a millimetre on its reference device)
// onto the rectangle it plays into. The frame is set to the area the decoder chose, which may
// come from the drawn bounds when the file's own frame says nothing, so that GDI and our own
// players place the picture alike.
EnhMetaFile enhancedMetafile(const SystemMetafile& metafile)
{
    if (metafile.records.size() < kFrameOffset + 16 || metafile.records.size() > std::numeric_limits<UINT>::max()) {
        return nullptr;
    }
    std::vector<std::uint8_t> bytes(metafile.records.begin(), metafile.records.end());
    const auto hundredthsOfMm = [](double devicePixels, double dpi) {
        const double value = std::round(devicePixels * 2540 / dpi);
        return static_cast<std::int32_t>(std::fmax(std::fmin(value, 2e9), -2e9));
    };
    put32(bytes, kFrameOffset, hundredthsOfMm(metafile.left, metafile.deviceDpiX));
    put32(bytes, kFrameOffset + 4, hundredthsOfMm(metafile.top, metafile.deviceDpiY));
    put32(bytes, kFrameOffset + 8, hundredthsOfMm(metafile.right, metafile.deviceDpiX));
    put32(bytes, kFrameOffset + 12, hundredthsOfMm(metafile.bottom, metafile.deviceDpiY));
    return EnhMetaFile(::SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data()));
}

// A Windows metafile becomes an enhanced one whose frame is the picture's natural size; its own
// window then fills that frame, as when a program shows a metafile picture.
EnhMetaFile windowsMetafile(const SystemMetafile& metafile)
{
    constexpr std::size_t kObjectCountOffset = 10; // in the standard header
    if (metafile.records.size() < kObjectCountOffset + 2 ||
        metafile.records.size() > std::numeric_limits<UINT>::max()) {
        return nullptr;
    }
    // Records may name any object slot a 16-bit index can, whatever the header declares; with
    // a table that large no index falls outside it (some players do not check).
    std::vector<std::uint8_t> bytes(metafile.records.begin(), metafile.records.end());
    bytes[kObjectCountOffset] = 0xFF;
    bytes[kObjectCountOffset + 1] = 0xFF;
    METAFILEPICT picture{};
    picture.mm = MM_ANISOTROPIC;
    picture.xExt = static_cast<LONG>(std::lround(metafile.width * 2540.0 / 96));
    picture.yExt = static_cast<LONG>(std::lround(metafile.height * 2540.0 / 96));
    return EnhMetaFile(::SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, &picture));
}

std::uint32_t read32(const std::uint8_t* bytes, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

// A pen of an EMR_EXTCREATEPEN record, made as Windows' player makes it: the style entries only
// for a pen of the user's style. Wine's player (8.0) makes none of these pens, solid or dashed,
// cosmetic or geometric (ExtCreatePen refuses what it is handed; an entry array for a pen of no
// entries, for one), so that every line drawn with one (Inkscape writes all its strokes so) came
// out with the pen before it, the null pen mostly. Null for a pen with a pattern bitmap or a
// record that does not hold its pen: those are left to the system's own player.
HPEN extendedPen(const ENHMETARECORD& record, int handles, DWORD& slot)
{
    constexpr std::size_t kEntriesAt = 52; // after ihPen, the bitmap's four fields and EXTLOGPEN's six
    constexpr DWORD kMaxEntries = 16;      // as many as ExtCreatePen takes
    const std::size_t size = record.nSize;
    if (size < kEntriesAt) {
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    slot = read32(bytes, 8);
    const std::uint32_t offBmi = read32(bytes, 12);
    const std::uint32_t cbBmi = read32(bytes, 16);
    const std::uint32_t offBits = read32(bytes, 20);
    const std::uint32_t cbBits = read32(bytes, 24);
    const DWORD style = read32(bytes, 28);
    const DWORD count = read32(bytes, 48);
    if (slot == 0 || slot >= static_cast<DWORD>(std::max(handles, 0)) || (offBmi | cbBmi | offBits | cbBits) != 0 ||
        count > kMaxEntries || kEntriesAt + std::size_t{count} * 4 > size) {
        return nullptr;
    }
    LOGBRUSH brush{};
    brush.lbStyle = read32(bytes, 36);
    brush.lbColor = read32(bytes, 40);
    brush.lbHatch = read32(bytes, 44);
    DWORD entries[kMaxEntries];
    for (DWORD i = 0; i < count; ++i) {
        entries[i] = read32(bytes, kEntriesAt + 4 * std::size_t{i});
    }
    const bool userStyle = (style & PS_STYLE_MASK) == PS_USERSTYLE;
    return ::ExtCreatePen(style, read32(bytes, 32), &brush, userStyle ? count : 0, userStyle ? entries : nullptr);
}

// Objects the records delete while a saved state may still hold them. Windows deletes such an
// object once no state holds it, so that restoring the state brings it back (LibreOffice deletes
// the brushes of saved states so, and draws with them after restoring); Wine deletes it at once,
// and the restored state keeps the brush before. Deleting waits here until no state is saved
// (or the picture is drawn), within a bound of handles; past it objects go at once, as on Wine.
struct Playback {
    static constexpr std::size_t kMaxKept = 4096;
    int savedStates = 0;
    std::vector<HGDIOBJ> kept;

    void deleteKept()
    {
        for (const HGDIOBJ object : kept) {
            ::DeleteObject(object);
        }
        kept.clear();
    }
};

int CALLBACK playRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data)
{
    auto& playback = *reinterpret_cast<Playback*>(data);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    DWORD slot = 0;
    switch (record->iType) {
    case EMR_EXTCREATEPEN:
        if (const HPEN pen = extendedPen(*record, handles, slot)) {
            if (table->objectHandle[slot] != nullptr) {
                ::DeleteObject(table->objectHandle[slot]);
            }
            table->objectHandle[slot] = pen;
            return 1;
        }
        break;
    case EMR_SAVEDC:
        ++playback.savedStates;
        break;
    case EMR_RESTOREDC:
        if (record->nSize >= 12) {
            // Negative: so many states back; positive: the state of that number, counted from 1.
            const auto which = static_cast<std::int32_t>(read32(bytes, 8));
            const int left = which < 0 ? playback.savedStates + which : which - 1;
            playback.savedStates = left >= 0 && left < playback.savedStates ? left : playback.savedStates;
        }
        ::PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
        if (playback.savedStates == 0) {
            playback.deleteKept();
        }
        return 1;
    case EMR_DELETEOBJECT:
        if (record->nSize >= 12) {
            slot = read32(bytes, 8);
            if (playback.savedStates > 0 && slot > 0 && slot < static_cast<DWORD>(std::max(handles, 0)) &&
                table->objectHandle[slot] != nullptr && playback.kept.size() < Playback::kMaxKept) {
                playback.kept.push_back(table->objectHandle[slot]);
                table->objectHandle[slot] = nullptr;
                return 1;
            }
        }
        break;
    default:
        break;
    }
    // A record the player cannot play is passed over, and the rest of the picture drawn.
    ::PlayEnhMetaFileRecord(dc, table, record, static_cast<UINT>(handles));
    return 1;
}

} // namespace

DecodeStatus drawMetafileWithGdi(const SystemMetafile& metafile, std::span<std::uint8_t> rows,
                                 EnhancedMetafilePlayer enhancedPlayer)
{
    if (metafile.width <= 0 || metafile.height <= 0) {
        return DecodeStatus::Corrupt;
    }
    const std::size_t stride = (static_cast<std::size_t>(metafile.width) * 3 + 3) & ~std::size_t{3};
    if (rows.size() != stride * static_cast<std::size_t>(metafile.height)) {
        return DecodeStatus::Corrupt;
    }
    const EnhMetaFile records =
        metafile.kind == SystemMetafile::Kind::Enhanced ? enhancedMetafile(metafile) : windowsMetafile(metafile);
    if (!records) {
        return DecodeStatus::Corrupt;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = metafile.width;
    info.bmiHeader.biHeight = metafile.height; // bottom-up, as the rows are kept
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const MemoryDc dc(::CreateCompatibleDC(nullptr));
    const DibSection surface(dc ? ::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr);
    if (!surface || bits == nullptr) {
        return DecodeStatus::TooLarge;
    }
    const HGDIOBJ previous = ::SelectObject(dc.get(), surface.get());
    const RECT area{0, 0, metafile.width, metafile.height};
    ::FillRect(dc.get(), &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    Playback playback;
    const bool played = metafile.kind == SystemMetafile::Kind::Enhanced && enhancedPlayer != nullptr
                            ? enhancedPlayer(dc.get(), records.get(), metafile.width, metafile.height)
                            : ::EnumEnhMetaFile(dc.get(), records.get(), playRecord, &playback, &area) != FALSE;
    ::GdiFlush();
    ::SelectObject(dc.get(), previous);
    // The player has put back the device context's own objects: none of the records' is selected.
    playback.deleteKept();
    if (!played) {
        return DecodeStatus::Corrupt;
    }
    std::memcpy(rows.data(), bits, rows.size());
    return DecodeStatus::Ok;
}

// --- The request to the child and its answer ----------------------------------------------------

namespace {

constexpr char kRequestMagic[4] = {'V', 'M', 'F', '1'};
constexpr std::size_t kRequestHeaderSize = 4 + 4 + 4 + 4 + 6 * 8 + 8;

template <typename T> void append(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> T take(const std::uint8_t*& at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

} // namespace

std::string encodeMetafileRequest(const SystemMetafile& metafile)
{
    std::string out;
    out.reserve(kRequestHeaderSize + metafile.records.size());
    out.append(kRequestMagic, sizeof kRequestMagic);
    append<std::uint32_t>(out, metafile.kind == SystemMetafile::Kind::Enhanced ? 0 : 1);
    append<std::int32_t>(out, metafile.width);
    append<std::int32_t>(out, metafile.height);
    for (const double value :
         {metafile.left, metafile.top, metafile.right, metafile.bottom, metafile.deviceDpiX, metafile.deviceDpiY}) {
        append<double>(out, value);
    }
    append<std::uint64_t>(out, metafile.records.size());
    out.append(reinterpret_cast<const char*>(metafile.records.data()), metafile.records.size());
    return out;
}

bool decodeMetafileRequest(std::span<const std::uint8_t> bytes, SystemMetafile& metafile)
{
    if (bytes.size() < kRequestHeaderSize || std::memcmp(bytes.data(), kRequestMagic, sizeof kRequestMagic) != 0) {
        return false;
    }
    const std::uint8_t* at = bytes.data() + sizeof kRequestMagic;
    const auto kind = take<std::uint32_t>(at);
    if (kind > 1) {
        return false;
    }
    metafile.kind = kind == 0 ? SystemMetafile::Kind::Enhanced : SystemMetafile::Kind::Windows;
    metafile.width = take<std::int32_t>(at);
    metafile.height = take<std::int32_t>(at);
    for (double* value : {&metafile.left, &metafile.top, &metafile.right, &metafile.bottom, &metafile.deviceDpiX,
                          &metafile.deviceDpiY}) {
        *value = take<double>(at);
    }
    const auto size = take<std::uint64_t>(at);
    if (size != bytes.size() - kRequestHeaderSize) {
        return false;
    }
    metafile.records = bytes.subspan(kRequestHeaderSize);
    return true;
}

// --- The child process ----------------------------------------------------------------------------

namespace {

std::wstring besideThisProgram(const wchar_t* name)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return name;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + name;
}

bool writeAll(HANDLE pipe, const char* data, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(pipe, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool readAll(HANDLE pipe, std::uint8_t* into, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        DWORD got = 0;
        if (!::ReadFile(pipe, into, chunk, &got, nullptr) || got == 0) {
            return false;
        }
        into += got;
        size -= got;
    }
    return true;
}

} // namespace

DecodeStatus GdiMetafilePlayer::playMetafile(const SystemMetafile& metafile, const DecodeLimits& limits,
                                             Bitmap& out) const
{
    out = Bitmap{};
    BitmapLayout layout;
    layout.width = metafile.width;
    layout.height = metafile.height;
    layout.bitsPerPixel = 24;
    if (const DecodeStatus s = out.allocate(layout, limits); s != DecodeStatus::Ok) {
        return s;
    }
    const auto fail = [&out](DecodeStatus status) {
        out = Bitmap{};
        return status;
    };
    const std::span<std::uint8_t> rows = out.pixelBytes();
    // Made before the child starts: from then on nothing here may throw.
    const std::string request = encodeMetafileRequest(metafile);

    // The child's ends of two pipes are inherited; ours are not.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE toChild = nullptr;
    HANDLE fromChild = nullptr;
    HANDLE childOutput = nullptr;
    if (!::CreatePipe(&childInput, &toChild, &inheritable, 0)) {
        return fail(DecodeStatus::Unsupported);
    }
    UniqueHandle childInputEnd(childInput);
    UniqueHandle requestEnd(toChild);
    if (!::CreatePipe(&fromChild, &childOutput, &inheritable, 0)) {
        return fail(DecodeStatus::Unsupported);
    }
    UniqueHandle answerEnd(fromChild);
    UniqueHandle childOutputEnd(childOutput);
    ::SetHandleInformation(requestEnd.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(answerEnd.get(), HANDLE_FLAG_INHERIT, 0);

    // The job ends the child with the handle, bounds its memory, and keeps a crash of it from
    // asking the user anything.
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) {
        return fail(DecodeStatus::Unsupported);
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION bounds{};
    bounds.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                              JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    bounds.ProcessMemoryLimit = static_cast<SIZE_T>(
        std::min<std::uint64_t>(rows.size() + options_.memoryBeyondSurface, std::numeric_limits<SIZE_T>::max()));
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &bounds, sizeof bounds);

    const std::wstring child = options_.child.empty() ? besideThisProgram(L"vistorra-metafile.exe") : options_.child;
    std::wstring commandLine = L"\"" + child + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInputEnd.get();
    startup.hStdOutput = childOutputEnd.get();
    startup.hStdError = nullptr;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(child.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
        return fail(DecodeStatus::Unsupported);
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        ::TerminateProcess(process.get(), 1);
        return fail(DecodeStatus::Unsupported);
    }
    ::ResumeThread(thread.get());
    childInputEnd.close();
    childOutputEnd.close();

    // Past the time limit the child is ended, which ends the pipes and so the reading below.
    std::thread watchdog([&] {
        if (::WaitForSingleObject(process.get(), static_cast<DWORD>(options_.timeLimit.count())) == WAIT_TIMEOUT) {
            ::TerminateJobObject(job.get(), 1);
        }
    });
    bool answered = writeAll(requestEnd.get(), request.data(), request.size());
    requestEnd.close();
    std::uint8_t status = static_cast<std::uint8_t>(DecodeStatus::Corrupt);
    answered =
        answered && readAll(answerEnd.get(), &status, 1) &&
        (status != static_cast<std::uint8_t>(DecodeStatus::Ok) || readAll(answerEnd.get(), rows.data(), rows.size()));
    ::TerminateJobObject(job.get(), 1); // done with it, whatever it does next
    watchdog.join();
    if (!answered) {
        return fail(DecodeStatus::Corrupt);
    }
    const auto result = static_cast<DecodeStatus>(status);
    return result == DecodeStatus::Ok ? result
                                      : fail(result == DecodeStatus::TooLarge ? result : DecodeStatus::Corrupt);
}

} // namespace vistorra
