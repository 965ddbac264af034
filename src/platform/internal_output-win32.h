// What the Windows output files of the OS layer share among themselves:
// finding the place, the old file's attributes, and the new file.
#pragma once

#include <string>

#include "platform/internal-win32.h"
#include "platform/platform.h"

namespace quv::platform {

// Full paths are kept in the place as UTF-8, so that any name the file
// system gives back survives the trip.
std::string utf8_of(const std::wstring& path);
std::wstring wide_of_utf8(const std::string& path);

// Opens path for reading its identity only, with no access rights.
HANDLE open_for_query(const std::wstring& path);

// True when out and input are open on one file.
bool is_input(HANDLE out, int input);

// Which file the path leads to now; with its attributes.
FileId id_at(const std::wstring& path, DWORD& attributes);

// True when both ids name one file (or both none).
bool same_id(const FileId& a, const FileId& b);

// Gives the finished file at temp the output's name over the old file at
// path, which it keeps the attributes and access rights of.
bool replace_keeping_attributes(const std::wstring& path, const std::wstring& temp);

}  // namespace quv::platform
