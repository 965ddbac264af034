// POSIX: the shell has expanded the command line's wildcards already.
#include "platform/platform.h"

namespace quv::platform {

bool expand_wildcard(int, const char* const[], int, std::vector<std::string_view>&) { return false; }

}  // namespace quv::platform
