// What the Windows files of the OS layer share among themselves, and
// nothing above the layer may use.
//
// Names arrive as the byte strings of argv, which the C runtime builds in the
// ANSI code page; they are widened from that same code page, so every name the
// command line can carry reaches the file system unchanged.
//
// Handles are kernel HANDLEs passed as int: Windows keeps only the low 32 bits
// of a handle significant, and INVALID_HANDLE_VALUE becomes -1.
#pragma once

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace quv::platform {

HANDLE os_handle(int handle);

// The name widened from the ANSI code page; empty when it cannot be.
std::wstring wide(const char* name);

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens an existing file or device by name, shared with every other user.
HANDLE open_existing(const char* name, DWORD access, DWORD flags);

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

// True when both hold the same file (volume and file index).
bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b);

// From now on the console-control handler deletes the file at path when the
// console is closed or Ctrl-Break ends the process; disarm_cleanup ends that.
void arm_cleanup(const std::wstring& path);
void disarm_cleanup();

}  // namespace quv::platform
