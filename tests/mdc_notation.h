// A short way to write MDC bytes in test tables: "{C0}" is the byte 0xC0 and
// "{SIG}" the 18 signature bytes; everything else stands for itself.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/mdc_format.h"

namespace quv::test {

inline std::string mdc(std::string_view text)
{
    std::string result;
    while (!text.empty()) {
        if (text.substr(0, 5) == "{SIG}") {
            result += mdc_signature;
            text.remove_prefix(5);
        } else if (text[0] == '{') {
            if (text.size() < 4 || text[3] != '}')
                throw std::invalid_argument("bad byte in test notation");
            result.push_back(static_cast<char>(std::stoi(std::string(text.substr(1, 2)), nullptr, 16)));
            text.remove_prefix(4);
        } else {
            result.push_back(text[0]);
            text.remove_prefix(1);
        }
    }
    return result;
}

}  // namespace quv::test
