// Windows: the output file: finding its place, the new hidden file, and
// giving it the name.
// rand_s, the system's random numbers, for the new file's hidden name.
#define _CRT_RAND_S
#include "platform/platform.h"
#include "platform/internal-win32.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace quv::platform {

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

}  // namespace quv::platform
