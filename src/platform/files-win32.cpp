// Windows: the standard handles, plain reading and writing of files, and
// their time stamps.
#include "platform/platform.h"
#include "platform/internal-win32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace quv::platform {

// Implements the file layer on Win32 calls. Names are widened and opened through one shared
// helper, while open files travel as int handles that are turned back into kernel handles just
// before each call. Questions about a name (is it a directory, which file is it) are answered by
// opening it briefly without read or write access and reading its volume and index data. Reads and
// writes go straight to the system in bounded chunks, and time stamps are converted between
// Windows ticks and seconds since 1970.
HANDLE os_handle(int handle) { return LongToHandle(handle); }

std::wstring wide(const char* name)
{
    int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    // The count includes the terminating null, so 1 is an empty name and 0 a failed conversion.
    // Both give an empty string, which open_existing and name_exists take as no such file.
    if (units <= 1)
        return {};
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, result.data(), units);
    // The conversion also wrote the terminator: "ab" takes 3 units, and dropping the last leaves a
    // size of 2.
    result.pop_back();
    return result;
}

HANDLE open_existing(const char* name, DWORD access, DWORD flags)
{
    std::wstring path = wide(name);
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    // A file index is unique only within its volume, so the serial number has to match too.
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

namespace {

// FILETIME counts 100 ns ticks from 1601; FileTime counts from 1970.
constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
// 11,644,473,600 seconds lie between the two epochs, times 10,000,000 ticks.
constexpr std::int64_t TICKS_TO_1970 = 116'444'736'000'000'000;

FileTime from_filetime(const FILETIME& ft)
{
    std::uint64_t raw = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    std::int64_t ticks = static_cast<std::int64_t>(raw) - TICKS_TO_1970;
    std::int64_t seconds = ticks / TICKS_PER_SECOND;
    std::int64_t rest = ticks % TICKS_PER_SECOND;
    // Division truncates toward zero, so a time before 1970 can leave a negative rest. One tick
    // before 1970 gives 0 and -1, which becomes second -1 and 999,999,900 ns.
    if (rest < 0) {
        rest += TICKS_PER_SECOND;
        --seconds;
    }
    return {seconds, static_cast<long>(rest * 100)};
}

FILETIME to_filetime(const FileTime& time)
{
    // Anything below 100 ns is cut off: 250 ns becomes 2 ticks.
    std::int64_t ticks = time.seconds * TICKS_PER_SECOND + time.nanoseconds / 100 + TICKS_TO_1970;
    auto raw = static_cast<std::uint64_t>(ticks);
    return {static_cast<DWORD>(raw & 0xFFFFFFFFu), static_cast<DWORD>(raw >> 32)};
}

}  // namespace

bool is_separator(char c) { return c == '/' || c == '\\'; }

char directory_separator() { return '\\'; }

// Windows keeps names in Unicode. quv.exe takes them from argv in the ANSI
// code page; under a double-byte one (932) a 0x5C there could be a second
// byte too, which is not looked for.
bool shift_jis_names() { return false; }

bool open_missing_standard_handles()
{
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        HANDLE h = GetStdHandle(which);
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            continue;
        DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null_device =
            CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE)
            return false;
        // On success the handle stays open, since it now is the standard handle; only a failure
        // closes it.
        if (!SetStdHandle(which, null_device)) {
            CloseHandle(null_device);
            return false;
        }
    }
    return true;
}

bool is_directory(const char* name)
{
    // A bare drive ("C:") names that drive's current directory, but it is
    // an output file name as typed, as it has always been.
    std::size_t length = std::strlen(name);
    if (length == 2 && name[1] == ':')
        return false;
    // Opened, not only looked up, so that a link to a directory is followed.
    ScopedHandle found{open_existing(name, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    BY_HANDLE_FILE_INFORMATION info{};
    return found.handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(found.handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int open_input(const char* name)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    HANDLE h = open_existing(name, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN);
    return h == INVALID_HANDLE_VALUE ? -1 : HandleToLong(h);
}

long read_block(int handle, unsigned char* buf, std::size_t cap)
{
    DWORD got = 0;
    // The cap keeps the count within both DWORD and the 32-bit long returned, so one call may read
    // less than cap. End of file is a successful read of 0 bytes.
    auto want = static_cast<DWORD>(std::min<std::size_t>(cap, 1u << 30));
    if (ReadFile(os_handle(handle), buf, want, &got, nullptr))
        return static_cast<long>(got);
    // A pipe whose writer has gone has simply ended.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool write_block(int handle, const unsigned char* buf, std::size_t len)
{
    while (len > 0) {
        DWORD put = 0;
        auto chunk = static_cast<DWORD>(std::min<std::size_t>(len, 1u << 30));
        // A write that succeeds but takes nothing counts as failure, or the loop would never end.
        if (!WriteFile(os_handle(handle), buf, chunk, &put, nullptr) || put == 0)
            return false;
        buf += put;
        len -= put;
    }
    return true;
}

bool close_handle(int handle) { return CloseHandle(os_handle(handle)) != 0; }

bool is_regular_file(int handle) { return GetFileType(os_handle(handle)) == FILE_TYPE_DISK; }

bool name_exists(const char* name)
{
    std::wstring path = wide(name);
    // This looks at a link itself, so a link whose target is gone still exists here, though
    // file_named, which opens the target, finds nothing.
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool names_same_file(const char* a, const char* b)
{
    // Both files stay open until compared, so neither index can be freed and reused in between.
    ScopedHandle first{open_existing(a, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    ScopedHandle second{open_existing(b, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    BY_HANDLE_FILE_INFORMATION a_info{};
    BY_HANDLE_FILE_INFORMATION b_info{};
    return first.handle != INVALID_HANDLE_VALUE && second.handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(first.handle, &a_info) && GetFileInformationByHandle(second.handle, &b_info) &&
           same_identity(a_info, b_info);
}

FileId file_named(const char* name)
{
    ScopedHandle found{open_existing(name, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    BY_HANDLE_FILE_INFORMATION info{};
    FileId id;
    if (found.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(found.handle, &info))
        return id;
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return id;
}

bool get_file_time(int handle, FileTime& time)
{
    FILETIME written{};
    if (!GetFileTime(os_handle(handle), nullptr, nullptr, &written))
        return false;
    time = from_filetime(written);
    return true;
}

bool set_file_time(int handle, const FileTime& time)
{
    FILETIME written = to_filetime(time);
    // The null pointers leave the creation and last-access times as they are.
    return SetFileTime(os_handle(handle), nullptr, nullptr, &written) != 0;
}

}  // namespace quv::platform
