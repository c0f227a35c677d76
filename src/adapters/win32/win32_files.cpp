#include "adapters/win32/win32_files.h"

#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "adapters/win32/unique_handle.h"
#include "adapters/win32/wide_text.h"
#include "platform/temporary_names.h"
#include "util/path.h"

namespace vistorra {
namespace {

// A file handle; ReadFile takes 32-bit counts, and the caller loops until it has what it
// asked for.
struct FileHandle {
    using Type = HANDLE;
    static long long read(HANDLE handle, std::uint8_t* into, std::size_t length)
    {
        constexpr std::size_t kMaxChunk = 1u << 30;
        DWORD got = 0;
        if (!::ReadFile(handle, into, static_cast<DWORD>(length < kMaxChunk ? length : kMaxChunk), &got, nullptr)) {
            return -1;
        }
        return got;
    }
    static bool seek(HANDLE handle, std::uint64_t offset)
    {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        return ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
    }
    static void close(HANDLE handle) { ::CloseHandle(handle); }
};

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/' || c == L':';
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_DIRECTORY;
}

bool isFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool writeAll(HANDLE handle, const char* data, std::size_t size)
{
    constexpr std::size_t kMaxChunk = 1u << 30;
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(size < kMaxChunk ? size : kMaxChunk);
        if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The temporary file's name for target: "." + its name + "." + six letters or digits, new
// to this folder with high probability (CREATE_NEW tells when it is not).
std::wstring temporaryName(const std::wstring& target)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}() ^ ::GetCurrentProcessId() ^ ::GetTickCount64()};
    std::wstring suffix = L".";
    for (std::size_t i = 0; i < kTemporaryUniqueLength; ++i) {
        suffix.push_back(static_cast<wchar_t>(kAlphabet[random() % (sizeof kAlphabet - 1)]));
    }
    std::size_t nameStart = target.size();
    while (nameStart > 0 && !isSeparator(target[nameStart - 1])) {
        --nameStart;
    }
    return target.substr(0, nameStart) + L"." + target.substr(nameStart) + suffix;
}

// Whether the file at path is gone: a sweep of another writer took a finished temporary file
// between its close and its rename.
bool vanished(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// One write of bytes to a new temporary file and its rename to target; lost is set when the
// rename failed because the temporary file had gone meanwhile.
AtomicWriteResult replaceOnce(const std::wstring& target, std::span<const char> bytes, Durability durability,
                              bool& lost)
{
    std::wstring temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporaryName(target);
        // Not shared, not even for deletion: while it is open no sweep can remove it.
        created = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (created == INVALID_HANDLE_VALUE) {
        return AtomicWriteResult::CannotCreate;
    }
    UniqueHandle file(created);
    const bool written = writeAll(file.get(), bytes.data(), bytes.size()) &&
                         (durability == Durability::NoSync || ::FlushFileBuffers(file.get()) != 0);
    if (!file.close() || !written) {
        ::DeleteFileW(temp.c_str());
        return AtomicWriteResult::WriteFailed;
    }
    const auto renameFailed = [&] {
        lost = vanished(temp);
        ::DeleteFileW(temp.c_str());
        return AtomicWriteResult::RenameFailed;
    };

    // A folder of that name is never replaced (Wine's ReplaceFileW would).
    if (isFolder(target)) {
        ::DeleteFileW(temp.c_str());
        return AtomicWriteResult::RenameFailed;
    }
    if (durability == Durability::Sync) {
        // ReplaceFileW keeps what Windows records for the old file (attributes, access
        // rights, creation time); it needs an old file to replace.
        if (::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            return AtomicWriteResult::Ok;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
            return renameFailed();
        }
        // No old file, or the old one was moved aside and the new one could not take its
        // name: a plain rename completes the replacement.
    }
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durability == Durability::Sync ? MOVEFILE_WRITE_THROUGH : 0);
    if (!::MoveFileExW(temp.c_str(), target.c_str(), flags)) {
        return renameFailed();
    }
    return AtomicWriteResult::Ok;
}

} // namespace

ReadFileResult Win32Files::open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file)
{
    const std::wstring wide = win32::toSystemPath(path);
    if (wide.empty()) {
        return ReadFileResult::Missing;
    }
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) {
            return ReadFileResult::Missing;
        }
        // A folder cannot be opened this way at all.
        return isFolder(wide) ? ReadFileResult::NotAFile : ReadFileResult::CannotOpen;
    }
    // The standard information holds all that is needed, the size and whether it is a folder.
    // GetFileInformationByHandle would ask for the volume's serial number too, which Wine finds
    // out anew for every file (a third of a millisecond, as long as reading a large JPEG).
    FILE_STANDARD_INFO info{};
    ReadFileResult result = ReadFileResult::Ok;
    if (::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) || info.Directory ||
        info.EndOfFile.QuadPart < 0) {
        result = ReadFileResult::NotAFile;
    } else if (static_cast<std::uint64_t>(info.EndOfFile.QuadPart) > maxSize) {
        result = ReadFileResult::TooLarge;
    }
    if (result != ReadFileResult::Ok) {
        ::CloseHandle(handle);
        return result;
    }
    file = std::make_unique<OwnedReadableFile<FileHandle>>(handle, static_cast<std::uint64_t>(info.EndOfFile.QuadPart));
    return ReadFileResult::Ok;
}

AtomicWriteResult Win32Files::replace(const std::string& path, std::span<const char> bytes, Durability durability)
{
    const std::wstring target = win32::toSystemPath(path);
    const std::string_view name = path::baseName(path);
    if (target.empty() || name.empty()) {
        return AtomicWriteResult::CannotCreate;
    }
    removeStaleTemporaries(path.substr(0, path.size() - name.size()),
                           [&](std::string_view targetName) { return targetName == name; });
    // A sweep running elsewhere may take the finished temporary file in the moment between its
    // close and its rename (a rename needs it closed); the content is then written again.
    constexpr int kRounds = 3;
    for (int round = 1;; ++round) {
        bool lost = false;
        const AtomicWriteResult result = replaceOnce(target, bytes, durability, lost);
        if (!lost || round == kRounds) {
            return result;
        }
    }
}

void Win32Files::removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget)
{
    std::wstring prefix = folder.empty() ? std::wstring() : win32::toSystemPath(folder);
    if (!folder.empty() && prefix.empty()) {
        return;
    }
    if (!prefix.empty() && !isSeparator(prefix.back())) {
        prefix.push_back(L'\\');
    }
    WIN32_FIND_DATAW found{};
    HANDLE search =
        ::FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    // Names first: removing entries while the folder is read may make the reading skip some.
    std::vector<std::wstring> candidates;
    do {
        // Folders, links and devices are never ours.
        constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        if ((found.dwFileAttributes & kNotAFile) != 0) {
            continue;
        }
        const std::string name = win32::toUtf8(found.cFileName);
        const std::string_view target = targetOfTemporary(name);
        if (!target.empty() && isTarget(target)) {
            candidates.emplace_back(found.cFileName);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // A writer holds its temporary file open, shared with nobody, until it has closed it to
    // rename it: deleting one in use fails, and only those that nobody holds go.
    for (const std::wstring& name : candidates) {
        ::DeleteFileW((prefix + name).c_str());
    }
}

} // namespace vistorra
