// Windows: the new output file: a device written in place, the new hidden
// file, and giving it the name.
// rand_s, the system's random numbers, for the new file's hidden name.
#define _CRT_RAND_S
#include "platform/platform.h"
#include "platform/internal-win32.h"
#include "platform/internal_output-win32.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace quv::platform {

namespace {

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
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == DISK_QUOTA_EXCEEDED;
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
        HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
        nullptr);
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

FinishResult failure_of(DWORD error) { return is_no_space(error) ? FinishResult::NO_SPACE : FinishResult::NOT_PLACED; }

}  // namespace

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
        if (replace_keeping_attributes(path, temp)) {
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
