// Any argument vector (the input split at NUL bytes) through the option
// scanner, the command-line logic and set_extension, checked against the
// rules for options, types and output names written out plainly here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/getopt.h"
#include "fuzz_support.h"

using namespace quv;
using namespace quv::fuzz;

namespace {

// Order carries no meaning here; expected_line treats a letter outside this set as a usage error.
constexpr std::string_view accepted_options = "oktcp";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Folds A-Z only, whatever the locale, so bytes from 0x80 up compare exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// UTF-8 as the standard has it: each code point in its shortest form,
// none a surrogate, none past U+10FFFF.
bool utf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        unsigned code = 0;
        std::size_t n = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            code = b & 0x1Fu;
            n = 1;
        } else if ((b & 0xF0) == 0xE0) {
            code = b & 0x0Fu;
            n = 2;
        } else if ((b & 0xF8) == 0xF0) {
            code = b & 0x07u;
            n = 3;
        } else {
            return false;
        }
        // i + n is the index of the last continuation byte, so a lead byte cut off by the end of
        // the string fails here, before anything past the end is read.
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (c & 0x3Fu);
        }
        // Indexed by the number of continuation bytes; entry 0 is unused because ASCII has already
        // been passed over. The bytes C0 AF decode to 0x2F, below shortest[1] = 0x80, so this
        // overlong '/' is refused.
        const unsigned shortest[] = {0, 0x80, 0x800, 0x10000};
        if (code < shortest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// A name that is not UTF-8 is read from the start as
// Shift-JIS, and the second byte of a double-byte character separates nothing.
std::size_t last_component(std::string_view path)
{
    // One malformed sequence anywhere switches the whole path to Shift-JIS; plain ASCII counts as
    // UTF-8.
    bool shift_jis = !utf8(path);
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < path.size()) {
        auto b = static_cast<unsigned char>(path[i]);
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (shift_jis && lead && i + 1 < path.size()) {
            auto t = static_cast<unsigned char>(path[i + 1]);
            // A trail byte can equal a backslash: in 83 5C the 5C belongs to the character, so
            // both bytes are skipped. A lead byte without a valid trail byte is stepped over as a
            // single byte.
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
                i += 2;
                continue;
            }
        }
        if (is_separator(path[i]))
            start = i + 1;
        ++i;
    }
    return start;
}

// The path with its last component's extension replaced (or added).
std::string with_extension(std::string_view path, FileType type)
{
    std::size_t start = last_component(path);
    std::size_t dot = path.rfind('.');
    // A dot before the last component belongs to a directory: "a.b/c" has its dot at 1 and start
    // at 4, so the result is "a.b/c.mdc". Searching bytewise for '.' is sound in Shift-JIS, as
    // 0x2E is below every trail byte.
    std::size_t stem_end = (dot == std::string_view::npos || dot < start) ? path.size() : dot;
    return std::string(path.substr(0, stem_end)) + (type == MDT ? ".mdc" : ".mdt");
}

// A dot in a directory name gives no type: for "a.mdt/x" the text compared is "mdt/x", which
// matches neither extension.
FileType type_of_name(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return NONE;
    std::string_view extension = name.substr(dot + 1);
    if (same_ignoring_case(extension, "mdt"))
        return MDT;
    if (same_ignoring_case(extension, "mdc"))
        return MDC;
    return NONE;
}

// What the command line must give, worked out from the rules directly. The
// status includes the checks on the names.
CommandLine expected_line(const std::vector<std::string>& args)
{
    CommandLine line;
    // Only the first argument is tested; a later "--help" just ends the options like any word
    // starting with "--".
    if (args.size() > 1 && (args[1] == "--help" || args[1] == "--version")) {
        line.request = args[1] == "--help" ? Request::HELP : Request::VERSION;
        return line;
    }
    std::size_t k = 1;
    for (; k < args.size(); ++k) {
        const std::string& arg = args[k];
        // An empty word or a lone "-" is an operand, and the first operand ends the scan, so an
        // "-o" after it is an operand too.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg[1] == '-') {  // "--" and anything after it end the options
            ++k;
            break;
        }
        for (char letter : std::string_view(arg).substr(1)) {
            if (accepted_options.find(letter) == std::string_view::npos) {
                line.status = ST_USAGE;
                return line;
            }
            line.overwrite |= letter == 'o';
            line.keep_time |= letter == 'k';
            line.packed |= letter == 'p';
            // Each letter overwrites the type, so the later one wins: "-tc" gives MDC.
            if (letter == 't')
                line.type = MDT;
            if (letter == 'c')
                line.type = MDC;
        }
    }
    if (k >= args.size()) {  // no input
        line.status = ST_USAGE;
        return line;
    }
    // k is now the index of the first operand. With quv -o a b dir, k is 2 and three operands
    // remain: a and b are inputs, dir is the output directory. Types and names are left unresolved
    // in this form.
    if (args.size() - k > 2) {  // inputs, then what must name their directory
        line.inputs.assign(args.begin() + static_cast<std::ptrdiff_t>(k), args.end() - 1);
        line.out_dir = args.back();
        return line;
    }
    line.in_name = args[k];
    if (line.type == NONE)
        line.type = type_of_name(line.in_name);
    if (line.type == NONE) {
        line.status = ST_UNKNOWN_TYPE;
        return line;
    }
    if (k + 1 >= args.size()) {
        line.out_name = with_extension(line.in_name, line.type);
    } else {
        line.out_name = args[k + 1];
        // An output name ending in a separator is a directory: "in/a.mdt" with "out/" gives
        // "out/a.mdc". The empty name is excluded because its last component also starts at its
        // size, 0.
        if (!line.out_name.empty() && last_component(line.out_name) == line.out_name.size()) {
            // The input's last component, with the new extension, goes in it.
            std::string_view in = line.in_name;
            line.out_name += with_extension(in.substr(last_component(in)), line.type);
        }
    }
    // This test comes first, so "a.mdt" given as both names is ST_SAME_NAME, while "a.mdt" to
    // "b.mdt" falls to the next test and is ST_CANT_OPEN_OUT.
    if (same_ignoring_case(line.in_name, line.out_name))
        line.status = ST_SAME_NAME;
    else if (type_of_name(std::string_view(line.out_name).substr(last_component(line.out_name))) == line.type)
        line.status = ST_CANT_OPEN_OUT;  // the output would be named like a source
    return line;
}

std::vector<std::string> split_arguments(std::string_view data)
{
    std::vector<std::string> args{"quv"};
    // The bound includes data.size(), so empty data gives one empty argument and a trailing NUL
    // adds a final empty one.
    for (std::size_t start = 0; start <= data.size();) {
        std::size_t nul = data.find('\0', start);
        if (nul == std::string_view::npos)
            nul = data.size();
        args.emplace_back(data.substr(start, nul - start));
        start = nul + 1;
    }
    return args;
}

// The pointers borrow from args, which must outlive the result and stay unchanged. The closing
// null follows the C convention for argv[argc].
std::vector<const char*> argv_of(const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return argv;
}

void check_command_line(const std::vector<std::string>& args)
{
    std::vector<const char*> argv = argv_of(args);
    CommandLine line = parse_command_line(static_cast<int>(args.size()), argv.data());
    CommandLine expected = expected_line(args);
    check(line.request == expected.request, "--help and --version only as the first argument");
    if (expected.request != Request::CONVERT)
        return;
    check(line.inputs == expected.inputs && line.out_dir == expected.out_dir,
        "three or more operands: the inputs, then the output directory");
    // Names are compared only for the one-input form, so neither check_names nor the later checks
    // run here.
    if (!expected.inputs.empty()) {
        check(line.status == ST_OK, "several inputs are no usage error by themselves");
        return;
    }
    // check_names runs only after a successful parse, folding both stages into the single status
    // that expected_line works out.
    Status status = line.status == ST_OK ? check_names(line) : line.status;
    check(status == expected.status, "status follows the option and naming rules");
    if (expected.status == ST_USAGE)
        return;
    check(line.type == expected.type, "type: the later of -t and -c, else the extension");
    if (expected.status == ST_UNKNOWN_TYPE)
        return;
    check(
        line.overwrite == expected.overwrite && line.keep_time == expected.keep_time && line.packed == expected.packed,
        "flags are the options given");
    check(line.in_name == expected.in_name, "the input name is the operand, untruncated");
    check(line.out_name == expected.out_name, "the output name follows the naming rules");
}

// The scanner with an arbitrary option string (the first argument), letters
// with ':' included: it must end, keep optind in range and point optarg into
// the vector.
void check_getopt(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return;
    std::string optstring = args[1];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // The slot that held the option string becomes the program name, so the scanner starts on the
    // argument after it.
    rest[0] = "quv";
    std::vector<const char*> argv = argv_of(rest);
    int argc = static_cast<int>(rest.size());

    std::size_t letters = 0;
    for (const std::string& arg : rest)
        letters += arg.size();
    reset_getopt();
    for (std::size_t calls = 0;; ++calls) {
        // Caps the calls at one per argument byte plus one per vector entry, so a scanner that
        // stops advancing fails the check instead of hanging.
        check(calls <= letters + rest.size(), "getopt ends");
        int option = getopt(argc, argv.data(), optstring.c_str());
        // optind equal to argc is allowed: it means that no operand is left.
        check(optind >= 1 && optind <= argc, "optind stays within the vector");
        if (option == -1 || option == '?')
            break;
        check(option != ':' && optstring.find(static_cast<char>(option)) != std::string::npos,
            "getopt returns only accepted letters");
        // With a repeated letter, the first occurrence decides whether it takes an argument.
        std::size_t at = optstring.find(static_cast<char>(option));
        if (at + 1 < optstring.size() && optstring[at + 1] == ':') {
            bool inside = false;
            for (const std::string& arg : rest)
                inside |= optarg >= arg.c_str() && optarg <= arg.c_str() + arg.size();
            check(optarg != nullptr && inside, "optarg points into the vector");
        } else {
            check(optarg == nullptr, "optarg is null for a letter without argument");
        }
    }
}

void check_set_extension(const std::string& path)
{
    for (FileType type : {MDT, MDC}) {
        std::string changed = path;
        set_extension(changed, type);
        check(changed == with_extension(path, type), "set_extension changes the last extension");
        std::string again = changed;
        set_extension(again, type);
        check(again == changed, "set_extension is idempotent");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args = split_arguments(std::string_view(reinterpret_cast<const char*>(data), size));
    check_command_line(args);
    check_getopt(args);
    // Starts at 1 to skip the fixed "quv"; option words serve as paths here as well.
    for (std::size_t i = 1; i < args.size(); ++i)
        check_set_extension(args[i]);
    return 0;
}
