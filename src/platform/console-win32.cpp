// Windows: the console, and the question's single-key console mode.
#include "platform/platform.h"
#include "platform/internal-win32.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include <io.h>

namespace quv::platform {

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
    return named.handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(named.handle, &info) &&
           same_identity(info, out_info);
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
    if (GetFileInformationByHandle(out, &out_info) && GetFileInformationByHandle(os_handle(handle), &info) &&
        same_identity(info, out_info))
        return true;
    return names_standard_output(name);
}

// No signal ends the process on a closed pipe here: a failed write is all.
void write_console(std::FILE* stream, std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stream); }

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
    ScopedHandle console{CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, 0, nullptr)};
    if (console.handle != INVALID_HANDLE_VALUE)
        (void)write_block(HandleToLong(console.handle), reinterpret_cast<const unsigned char*>(text), len);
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

bool accepts(const char* accepted, unsigned char key) { return key != 0 && std::strchr(accepted, key) != nullptr; }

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
    DWORD raw = saved_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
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

}  // namespace quv::platform
