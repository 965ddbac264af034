// Windows: the console-control handler that removes an unfinished output
// when the console is closed or Ctrl-Break ends the process.
#include "platform/platform.h"
#include "platform/internal-win32.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace quv::platform {

namespace {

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

}  // namespace

void arm_cleanup(const std::wstring& path)
{
    if (path.size() >= std::size(cleanup_path))
        return;
    std::copy(path.c_str(), path.c_str() + path.size() + 1, cleanup_path);
    InterlockedExchange(&cleanup_armed, 1);
}

void disarm_cleanup() { InterlockedExchange(&cleanup_armed, 0); }

void init_signals() { SetConsoleCtrlHandler(remove_unfinished, TRUE); }

}  // namespace quv::platform
