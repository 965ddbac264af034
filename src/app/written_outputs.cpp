/*
 * Remembers outputs both by case-folded name and by the volume and index of the file behind it.
 * note_written looks the file up by name, so it must run once the output exists.
 */
#include "app/written_outputs.h"

#include "app/command_line.h"
#include "platform/platform.h"

namespace quv {

bool already_written(const WrittenOutputs& written, const std::string& name)
{
    if (written.names.count(fold_name_case(name)) != 0)
        return true;
    platform::FileId file = platform::file_named(name.c_str());
    return file.exists && written.files.count({file.volume, file.index}) != 0;
}

void note_written(WrittenOutputs& written, const std::string& name)
{
    written.names.insert(fold_name_case(name));
    platform::FileId file = platform::file_named(name.c_str());
    if (file.exists)
        written.files.insert({file.volume, file.index});
}

}  // namespace quv
