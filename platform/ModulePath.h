#pragma once
// The running executable's own path.
#include <string>

namespace platform {

// Full path of the executable, from /proc/self/exe; empty when it cannot be read.
std::string ExecutablePath();

// The executable's file name without its folder and without its extension (the text from its
// last '.'), the name the program shows as its own; fallback when the path is empty.
std::string ApplicationName(const std::string& executablePath, const std::string& fallback);

}  // namespace platform
