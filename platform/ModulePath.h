#pragma once
// The running executable's own path.
#include <string>

namespace platform {

// Full path of the executable, from /proc/self/exe; empty when it cannot be read.
std::string ExecutablePath();

}  // namespace platform
