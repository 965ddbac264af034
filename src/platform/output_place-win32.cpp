// Windows: where the output goes: the path the file system gives it, and
// which file the name holds.
#include "platform/platform.h"
#include "platform/internal-win32.h"
#include "platform/internal_output-win32.h"

#include <cstdint>
#include <string>

namespace quv::platform {

OutputPlace::~OutputPlace() = default;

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

namespace {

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

}  // namespace

HANDLE open_for_query(const std::wstring& path)
{
    return CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_input(HANDLE out, int input)
{
    BY_HANDLE_FILE_INFORMATION out_info{};
    BY_HANDLE_FILE_INFORMATION in_info{};
    return GetFileInformationByHandle(out, &out_info) && GetFileInformationByHandle(os_handle(input), &in_info) &&
           same_identity(out_info, in_info);
}

namespace {

// True when something has the name, even a link that leads nowhere.
bool name_is_taken(const std::wstring& path)
{
    ScopedHandle link{CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    return link.handle != INVALID_HANDLE_VALUE || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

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

}  // namespace quv::platform
