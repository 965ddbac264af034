#include "app/written_outputs.h"

#include <algorithm>

#include "platform/platform.h"

namespace quv {

namespace {

std::string ascii_lower_case(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return name;
}

}  // namespace

bool already_written(const WrittenOutputs& written, const std::string& name)
{
    if (written.names.count(ascii_lower_case(name)) != 0)
        return true;
    platform::FileId file = platform::file_named(name.c_str());
    return file.exists && written.files.count({file.volume, file.index}) != 0;
}

void note_written(WrittenOutputs& written, const std::string& name)
{
    written.names.insert(ascii_lower_case(name));
    platform::FileId file = platform::file_named(name.c_str());
    if (file.exists)
        written.files.insert({file.volume, file.index});
}

}  // namespace quv
