// The outputs that one run has written, so that two inputs of a batch never
// write one output. Only this set is kept from one input to
// the next.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

namespace quv {

struct WrittenOutputs {
    std::unordered_set<std::string> names;                    // as fold_name_case gives them
    std::set<std::pair<std::uint64_t, std::uint64_t>> files;  // volume, index
};

// True when the name is one written before, ignoring the case of ASCII
// letters as every comparison of names does, or leads to a file written
// before under another name.
bool already_written(const WrittenOutputs& written, const std::string& name);

// Notes the output just written under this name.
void note_written(WrittenOutputs& written, const std::string& name);

}  // namespace quv
