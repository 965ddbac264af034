// Windows: what a new output takes of the old file it replaces: the
// system's own replacement keeps its attributes and access rights.
#include "platform/platform.h"
#include "platform/internal-win32.h"
#include "platform/internal_output-win32.h"

#include <string>

namespace quv::platform {

bool replace_keeping_attributes(const std::wstring& path, const std::wstring& temp)
{
    // ReplaceFileW keeps the old file's attributes and access rights;
    // where it cannot (no old file after all), a plain move serves.
    return ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) ||
           MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace quv::platform
