/*
 * Scans options one letter per call, keeping its place between calls in optind and opt_place, so
 * only one vector can be scanned at a time.
 */
#include "app/getopt.h"

#include <cerrno>
#include <cstring>

namespace quv {

int optind = 1;
const char* optarg = nullptr;
const char* opt_place = nullptr;

void reset_getopt()
{
    optind = 1;
    optarg = nullptr;
    opt_place = nullptr;
}

int getopt(int argc, const char* const argv[], const char* optstring)
{
    if (optind >= argc)
        return -1;
    if (opt_place == nullptr) {
        const char* arg = argv[optind];
        if (arg == nullptr || arg[0] != '-' || arg[1] == '\0')
            return -1;
        if (arg[1] == '-') {
            ++optind;
            return -1;
        }
        opt_place = arg + 1;
    }

    char letter = *opt_place++;
    // A ':' is refused before the search, since in optstring it marks a letter that takes an
    // argument.
    const char* entry = letter == ':' ? nullptr : std::strchr(optstring, letter);
    if (entry == nullptr) {
        errno = EINVAL;
        return '?';
    }

    if (entry[1] == ':') {
        ++optind;
        if (*opt_place != '\0') {
            optarg = opt_place;
        } else if (optind >= argc) {
            errno = EINVAL;
            return '?';
        } else {
            optarg = argv[optind++];
        }
        opt_place = nullptr;
        return letter;
    }

    // optind moves only once the cluster is used up: "-ok" gives 'o' with optind unchanged, then
    // 'k' with optind one further.
    if (*opt_place == '\0') {
        ++optind;
        opt_place = nullptr;
    }
    optarg = nullptr;
    return letter;
}

}  // namespace quv
