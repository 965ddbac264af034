// Windows: the command line's wildcards. No shell expands them there, so
// quv.exe matches its input operands itself. The C runtime's own expansion
// (_dowildcard) is not used: under Wine it expands quoted operands too, and
// it would expand the output operand as well.
#include "platform/platform.h"
#include "platform/internal-win32.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace quv::platform {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Which arguments of the command line hold a quote, split as the C runtime
// splits it for argv: outside quotes, blanks separate arguments; 2n
// backslashes and a quote give n backslashes and open or close a quoted
// part; 2n+1 backslashes and a quote give n backslashes and a quote; "" in
// a quoted part is a quote; other backslashes are themselves. The program
// name runs to the next blank, or from quote to quote.
std::vector<bool> quoted_arguments(const wchar_t* line)
{
    std::vector<bool> quoted;
    const wchar_t* p = line;
    if (*p == L'"') {
        p = std::wcschr(p + 1, L'"');
        p = p == nullptr ? line + std::wcslen(line) : p + 1;
    }
    while (*p != L'\0' && !is_blank(*p))
        ++p;
    quoted.push_back(false);
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (*p == L'\0')
            return quoted;
        bool in_quotes = false;
        bool has_quote = false;
        while (*p != L'\0' && (in_quotes || !is_blank(*p))) {
            if (*p != L'\\' && *p != L'"') {
                ++p;
                continue;
            }
            std::size_t backslashes = 0;
            while (*p == L'\\') {
                ++backslashes;
                ++p;
            }
            if (*p != L'"')
                continue;  // the backslashes were themselves; p is read next
            has_quote = true;
            if (backslashes % 2 == 1)
                ++p;  // a quote as text
            else if (in_quotes && p[1] == L'"')
                p += 2;
            else {
                in_quotes = !in_quotes;
                ++p;
            }
        }
        quoted.push_back(has_quote);
    }
}

// The wide name in the ANSI code page that argv uses; a character that has
// no exact form there becomes '?', as in the C runtime's own argv.
std::string narrow(const std::wstring& name)
{
    int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();
    return result;
}

}  // namespace

bool expand_wildcard(int argc, const char* const argv[], int index, std::vector<std::string_view>& names)
{
    // The names found, kept as argv is, for the whole run.
    static std::deque<std::string> found_names;
    if (std::strpbrk(argv[index], "*?") == nullptr)
        return false;
    std::vector<bool> quoted = quoted_arguments(GetCommandLineW());
    // A command line split otherwise than argv is not guessed at.
    if (quoted.size() != static_cast<std::size_t>(argc) || quoted[static_cast<std::size_t>(index)])
        return false;

    std::wstring pattern = wide(argv[index]);
    if (pattern.empty())
        return false;
    // The directory part as typed: up to the last separator, or a drive's "C:".
    std::size_t cut = pattern.find_last_of(L"\\/");
    if (cut == std::wstring::npos && pattern.size() >= 2 && pattern[1] == L':')
        cut = 1;
    std::wstring directory = cut == std::wstring::npos ? L"" : pattern.substr(0, cut + 1);

    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    std::vector<std::wstring> matches;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            matches.push_back(directory + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (matches.empty())
        return false;

    std::sort(matches.begin(), matches.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    for (const std::wstring& match : matches)
        names.push_back(found_names.emplace_back(narrow(match)));
    return true;
}

}  // namespace quv::platform
