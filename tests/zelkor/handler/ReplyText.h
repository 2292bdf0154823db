#pragma once
// Replies as short text: a result structure as its generated printout, a plain result as a number
// or true/false, nothing for a void method. A run of five or more equal bytes shows as the byte and
// its count ("a{1400}"), and bytes that do not print as \xNN, so whole blocks fit in a table.
#include "rpc/OrvRpcService.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace replytext {

inline std::string Compact(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == text[i])
            ++run;
        const auto byte = static_cast<unsigned char>(text[i]);
        std::string one(1, text[i]);
        if (!std::isprint(byte)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            one = hex;
        }
        if (run >= 5) {
            shown += one + "{" + std::to_string(run) + "}";
        } else {
            for (size_t k = 0; k < run; ++k)
                shown += one;
        }
        i += run;
    }
    return shown;
}

template <class Result>
std::string Show(const Result& result) {
    std::ostringstream text;
    text << result;
    return Compact(text.str());
}
inline std::string Show(int16_t value) { return std::to_string(value); }
inline std::string Show(int32_t value) { return std::to_string(value); }
inline std::string Show(bool value) { return value ? "true" : "false"; }

}  // namespace replytext
