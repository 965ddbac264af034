// Windows implementation of platform.h.
//
// Names arrive as the byte strings of argv, which the C runtime builds in the
// ANSI code page; they are widened from that same code page, so every name the
// command line can carry reaches the file system unchanged.
//
// Handles are kernel HANDLEs passed as int: Windows keeps only the low 32 bits
// of a handle significant, and INVALID_HANDLE_VALUE becomes -1.
// rand_s, the system's random numbers, for the new file's hidden name.
#define _CRT_RAND_S
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

namespace quv::platform {

namespace {

HANDLE os_handle(int handle) { return LongToHandle(handle); }

std::wstring wide(const char* name)
{
    int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (units <= 1)
        return {};
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, result.data(), units);
    result.pop_back();
    return result;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_existing(const char* name, DWORD access, DWORD flags)
{
    std::wstring path = wide(name);
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Closes a handle that only one function uses, on every path out of it.
struct ScopedHandle {
    HANDLE handle;
    explicit ScopedHandle(HANDLE h) : handle(h) {}
    ~ScopedHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
};

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// FILETIME counts 100 ns ticks from 1601; FileTime counts from 1970.
constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
constexpr std::int64_t TICKS_TO_1970 = 116'444'736'000'000'000;

FileTime from_filetime(const FILETIME& ft)
{
    std::uint64_t raw = (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    std::int64_t ticks = static_cast<std::int64_t>(raw) - TICKS_TO_1970;
    std::int64_t seconds = ticks / TICKS_PER_SECOND;
    std::int64_t rest = ticks % TICKS_PER_SECOND;
    if (rest < 0) {
        rest += TICKS_PER_SECOND;
        --seconds;
    }
    return {seconds, static_cast<long>(rest * 100)};
}

FILETIME to_filetime(const FileTime& time)
{
    std::int64_t ticks = time.seconds * TICKS_PER_SECOND + time.nanoseconds / 100 + TICKS_TO_1970;
    auto raw = static_cast<std::uint64_t>(ticks);
    return {static_cast<DWORD>(raw & 0xFFFFFFFFu), static_cast<DWORD>(raw >> 32)};
}

}  // namespace

bool is_separator(char c) { return c == '/' || c == '\\'; }

char directory_separator() { return '\\'; }

bool open_missing_standard_handles()
{
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        HANDLE h = GetStdHandle(which);
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            continue;
        DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
        HANDLE null_device = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device == INVALID_HANDLE_VALUE)
            return false;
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
    return found.handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(found.handle, &info) &&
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
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool names_same_file(const char* a, const char* b)
{
    ScopedHandle first{open_existing(a, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    ScopedHandle second{open_existing(b, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    BY_HANDLE_FILE_INFORMATION a_info{};
    BY_HANDLE_FILE_INFORMATION b_info{};
    return first.handle != INVALID_HANDLE_VALUE && second.handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(first.handle, &a_info) &&
           GetFileInformationByHandle(second.handle, &b_info) && same_identity(a_info, b_info);
}

void init_console()
{
    // The C runtime opens stdout and stderr in text mode, so a line feed goes
    // out as CR LF; only the buffering needs setting.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}

namespace {

bool is_console(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool is_console_handle(HANDLE h)
{
    DWORD mode = 0;
    return GetConsoleMode(h, &mode) != 0;
}

}  // namespace

bool stdout_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

bool stderr_is_terminal() { return is_console(STD_ERROR_HANDLE); }

bool names_standard_output(const char* name)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION out_info{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(out, &out_info))
        return false;
    ScopedHandle named{open_existing(name, 0, FILE_FLAG_BACKUP_SEMANTICS)};
    return named.handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(named.handle, &info) && same_identity(info, out_info);
}

bool is_standard_output(int handle, const char* name)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return false;
    if (is_console_handle(os_handle(handle)) && is_console_handle(out))
        return true;
    BY_HANDLE_FILE_INFORMATION out_info{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(out, &out_info) &&
        GetFileInformationByHandle(os_handle(handle), &info) && same_identity(info, out_info))
        return true;
    return names_standard_output(name);
}

// No signal ends the process on a closed pipe here: a failed write is all.
void write_console(std::FILE* stream, std::string_view text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stream);
}

void flush_console()
{
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
}

void show_on_key_terminal(std::FILE* stream, const char* text, std::size_t len)
{
    HANDLE shown_on = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!is_console(STD_INPUT_HANDLE) || is_console_handle(shown_on))
        return;
    ScopedHandle console{CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr)};
    if (console.handle != INVALID_HANDLE_VALUE)
        (void)write_block(HandleToLong(console.handle),
                          reinterpret_cast<const unsigned char*>(text), len);
}

namespace {

// The mode to put back if the console is closed or Ctrl-Break pressed while
// a key is awaited.
HANDLE console_in = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;
volatile LONG mode_changed = 0;

BOOL WINAPI restore_mode(DWORD)
{
    if (mode_changed)
        SetConsoleMode(console_in, saved_mode);
    return FALSE;  // let the default handler end the process
}

bool answered_on_console = false;

bool accepts(const char* accepted, unsigned char key)
{
    return key != 0 && std::strchr(accepted, key) != nullptr;
}

int read_bytes_until_accepted(HANDLE in, const char* accepted)
{
    for (;;) {
        unsigned char byte = 0;
        DWORD got = 0;
        if (!ReadFile(in, &byte, 1, &got, nullptr) || got == 0)
            return -1;
        if (accepts(accepted, byte))
            return byte;
    }
}

int read_keys_until_accepted(HANDLE in, const char* accepted)
{
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputA(in, &record, 1, &got) || got == 0)
            return -1;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        auto key = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        if (accepts(accepted, key))
            return key;
    }
}

}  // namespace

// A console has no job control: the question is never stopped and shown again.
int wait_for_key(const char* accepted, std::FILE* stream, std::string_view)
{
    std::fflush(stream);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE)
        return -1;
    if (!GetConsoleMode(in, &saved_mode))
        return read_bytes_until_accepted(in, accepted);

    // Without processed input Ctrl-C is delivered as the key 0x03, and
    // without line input each key comes at once, unechoed. Ctrl-C is also
    // ignored as an event, for consoles (such as a terminal under Wine) that
    // raise it whatever the input mode.
    DWORD raw = saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                  ENABLE_ECHO_INPUT);
    console_in = in;
    SetConsoleCtrlHandler(restore_mode, TRUE);
    SetConsoleCtrlHandler(nullptr, TRUE);
    mode_changed = 1;
    SetConsoleMode(in, raw);
    int key = read_keys_until_accepted(in, accepted);
    // The rest of a "yes" and its Enter must not reach the next program.
    FlushConsoleInputBuffer(in);
    answered_on_console = true;
    SetConsoleMode(in, saved_mode);
    mode_changed = 0;
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(restore_mode, FALSE);
    return key;
}

void discard_typed_ahead()
{
    if (answered_on_console)
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

// --- the output file ---

OutputPlace::~OutputPlace() = default;

namespace {

// Full paths are kept in the place as UTF-8, so that any name the file
// system gives back survives the trip.
std::string utf8_of(const std::wstring& path)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();
    return result;
}

std::wstring wide_of_utf8(const std::string& path)
{
    int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (units <= 1)
        return {};
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, result.data(), units);
    result.pop_back();
    return result;
}

// The path the file system gives an open file, links followed; empty when
// it has none (a device).
std::wstring final_path(HANDLE h)
{
    DWORD units = GetFinalPathNameByHandleW(h, nullptr, 0, VOLUME_NAME_DOS);
    if (units == 0)
        return {};
    std::wstring result(units, L'\0');
    DWORD got = GetFinalPathNameByHandleW(h, result.data(), units, VOLUME_NAME_DOS);
    if (got == 0 || got >= units)
        return {};
    result.resize(got);
    return result;
}

std::wstring full_path(const std::wstring& path)
{
    DWORD units = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (units == 0)
        return {};
    std::wstring result(units, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), units, result.data(), nullptr);
    if (got == 0 || got >= units)
        return {};
    result.resize(got);
    return result;
}

HANDLE open_for_query(const std::wstring& path)
{
    return CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_input(HANDLE out, int input)
{
    BY_HANDLE_FILE_INFORMATION out_info{};
    BY_HANDLE_FILE_INFORMATION in_info{};
    return GetFileInformationByHandle(out, &out_info) &&
           GetFileInformationByHandle(os_handle(input), &in_info) &&
           same_identity(out_info, in_info);
}

// The unfinished new file, deleted by the console handler when the console
// is closed or Ctrl-Break ends the process; the name goes when the process does.
wchar_t cleanup_path[32768];
volatile LONG cleanup_armed = 0;

BOOL WINAPI remove_unfinished(DWORD)
{
    if (cleanup_armed != 0)
        DeleteFileW(cleanup_path);
    return FALSE;
}

void arm_cleanup(const std::wstring& path)
{
    if (path.size() >= std::size(cleanup_path))
        return;
    std::copy(path.c_str(), path.c_str() + path.size() + 1, cleanup_path);
    InterlockedExchange(&cleanup_armed, 1);
}

void disarm_cleanup() { InterlockedExchange(&cleanup_armed, 0); }

// A hidden-looking name beside the output's, such as .song.mdc.k3Zq9a: six
// letters of a 64-letter alphabet carry 36 random bits from the system.
// False when it gives none: a guessable name is not used.
bool temp_path_for(const std::wstring& path, std::wstring& temp)
{
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static_assert(std::size(letters) - 1 == 64, "six letters of six bits each");
    unsigned int random = 0;
    unsigned int more = 0;
    if (rand_s(&random) != 0 || rand_s(&more) != 0)
        return false;
    std::uint64_t bits = (std::uint64_t{more} << 32) | random;
    std::size_t cut = path.find_last_of(L"\\/");
    std::size_t leaf_start = cut == std::wstring::npos ? 0 : cut + 1;
    temp = path.substr(0, leaf_start);
    temp += L'.';
    temp.append(path, leaf_start, 200);
    temp += L'.';
    for (int i = 0; i < 6; ++i) {
        temp += letters[bits & 63u];
        bits >>= 6;
    }
    return true;
}

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

bool is_no_space(DWORD error)
{
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
           error == DISK_QUOTA_EXCEEDED;
}

constexpr int NAME_ATTEMPTS = 100;

HANDLE create_temp(const std::wstring& path, std::wstring& temp, DWORD& error)
{
    error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        if (!temp_path_for(path, temp)) {
            error = ERROR_GEN_FAILURE;
            break;
        }
        // Others may delete it while it is open: so can the console handler.
        HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    temp.clear();
    return INVALID_HANDLE_VALUE;
}

// A device, written where it is.
OpenResult open_device(const std::wstring& path, int input, OutputFile& file)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return OpenResult::FAILED;
    if (is_input(h, input)) {
        CloseHandle(h);
        return OpenResult::IS_INPUT;
    }
    // A disk file swapped in since is never written in place.
    if (GetFileType(h) == FILE_TYPE_DISK) {
        CloseHandle(h);
        return OpenResult::FAILED;
    }
    file.handle = HandleToLong(h);
    file.in_place = true;
    return OpenResult::OK;
}

// True when something has the name, even a link that leads nowhere.
bool name_is_taken(const std::wstring& path)
{
    ScopedHandle link{CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    return link.handle != INVALID_HANDLE_VALUE ||
           GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Which file the path leads to now; with its attributes.
FileId id_at(const std::wstring& path, DWORD& attributes)
{
    ScopedHandle now{open_for_query(path)};
    BY_HANDLE_FILE_INFORMATION info{};
    FileId id;
    if (now.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(now.handle, &info)) {
        attributes = 0;
        id.exists = name_is_taken(path);
        return id;
    }
    attributes = info.dwFileAttributes;
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return id;
}

bool same_id(const FileId& a, const FileId& b)
{
    if (!a.exists || !b.exists)
        return a.exists == b.exists;
    return a.volume == b.volume && a.index == b.index;
}

void remove_new_file(OutputFile& file)
{
    if (file.handle >= 0)
        CloseHandle(os_handle(file.handle));
    file.handle = -1;
    if (!file.temp_name.empty())
        DeleteFileW(wide_of_utf8(file.temp_name).c_str());
    file.temp_name.clear();
    disarm_cleanup();
}

FinishResult failure_of(DWORD error)
{
    return is_no_space(error) ? FinishResult::NO_SPACE : FinishResult::NOT_PLACED;
}

}  // namespace

bool find_output_place(const char* name, OutputPlace& place)
{
    std::wstring path = wide(name);
    if (path.empty())
        return false;
    // An existing file is known by the path the file system gives it, links
    // followed; a device keeps its own name.
    ScopedHandle existing{open_for_query(path)};
    std::wstring resolved;
    if (existing.handle != INVALID_HANDLE_VALUE)
        resolved = GetFileType(existing.handle) == FILE_TYPE_DISK ? final_path(existing.handle) : path;
    // A name that is there but cannot be opened, such as a link to nothing,
    // is not replaced by a file of its own.
    else if (name_is_taken(path))
        return false;
    if (resolved.empty())
        resolved = full_path(path);
    place.name = utf8_of(resolved);
    if (place.name.empty())
        return false;
    note_output_place(place);
    return true;
}

void note_output_place(OutputPlace& place)
{
    DWORD attributes = 0;
    place.looked_at = id_at(wide_of_utf8(place.name), attributes);
}

bool is_same_file(int handle, const OutputPlace& place)
{
    // No access rights are needed to read a file's identity.
    ScopedHandle named{open_for_query(wide_of_utf8(place.name))};
    return named.handle != INVALID_HANDLE_VALUE && is_input(named.handle, handle);
}

OpenResult open_output(const OutputPlace& place, int input, OutputFile& file)
{
    std::wstring path = wide_of_utf8(place.name);
    {
        ScopedHandle existing{open_for_query(path)};
        if (existing.handle != INVALID_HANDLE_VALUE) {
            // A device is written where it is, never replaced.
            if (GetFileType(existing.handle) != FILE_TYPE_DISK)
                return open_device(path, input, file);
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(existing.handle, &info) ||
                (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
                return OpenResult::FAILED;
        }
    }
    // A disk file is never written in place: without a new file, no output.
    std::wstring temp;
    DWORD error = 0;
    HANDLE h = create_temp(path, temp, error);
    if (h == INVALID_HANDLE_VALUE)
        return is_no_space(error) ? OpenResult::NO_SPACE : OpenResult::FAILED;
    arm_cleanup(temp);
    file.temp_name = utf8_of(temp);
    file.handle = HandleToLong(h);
    return OpenResult::OK;
}

FinishResult finish_output(const OutputPlace& place, OutputFile& file, bool replace_any)
{
    if (file.in_place) {
        bool closed = CloseHandle(os_handle(file.handle)) != 0;
        file.handle = -1;
        return closed ? FinishResult::OK : FinishResult::WRITE_FAILED;
    }
    if (file.handle >= 0) {
        bool closed = CloseHandle(os_handle(file.handle)) != 0;
        file.handle = -1;
        if (!closed) {
            remove_new_file(file);
            return FinishResult::WRITE_FAILED;
        }
    }
    std::wstring path = wide_of_utf8(place.name);
    std::wstring temp = wide_of_utf8(file.temp_name);
    // Each round meets the name changed by another process; they end in time.
    for (int round = 0; round < NAME_ATTEMPTS; ++round) {
        DWORD attributes = 0;
        FileId now = id_at(path, attributes);
        if (!now.exists) {
            // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
            if (MoveFileExW(temp.c_str(), path.c_str(), 0)) {
                file.temp_name.clear();
                disarm_cleanup();
                return FinishResult::OK;
            }
            DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                continue;
            remove_new_file(file);
            return failure_of(error);
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            remove_new_file(file);
            return FinishResult::NOT_PLACED;
        }
        if (!replace_any && !same_id(now, place.looked_at))
            return FinishResult::NAME_TAKEN;
        // ReplaceFileW keeps the old file's attributes and access rights;
        // where it cannot (no old file after all), a plain move serves.
        if (ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr) ||
            MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            file.temp_name.clear();
            disarm_cleanup();
            return FinishResult::OK;
        }
        DWORD error = GetLastError();
        remove_new_file(file);
        return failure_of(error);
    }
    remove_new_file(file);
    return FinishResult::NOT_PLACED;
}

void discard_output(const OutputPlace& place, OutputFile& file)
{
    (void)place;
    if (file.in_place) {
        if (file.handle >= 0)
            CloseHandle(os_handle(file.handle));
        file.handle = -1;
        return;
    }
    remove_new_file(file);
}

void init_signals() { SetConsoleCtrlHandler(remove_unfinished, TRUE); }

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
    return SetFileTime(os_handle(handle), nullptr, nullptr, &written) != 0;
}

}  // namespace quv::platform
