// The option scanner: one single-letter option per call, clustered or not.
// It prints nothing; an unknown letter comes back as '?'.
#pragma once

namespace quv {

// Index of the next argument to examine; after the last option, the first operand.
extern int optind;
// The argument of the option just returned, for a letter followed by ':'.
extern const char* optarg;
// The next character inside the current option cluster; null between arguments.
extern const char* opt_place;

// Returns the next option letter, '?' (with errno set to EINVAL) for a letter
// not in optstring or a missing option argument, or -1 when the options end.
// Options end at the first operand, at a lone "-" (an operand) and after "--".
int getopt(int argc, const char* const argv[], const char* optstring);

// Puts the scanner back at its starting state, for scanning a new vector.
void reset_getopt();

}  // namespace quv
