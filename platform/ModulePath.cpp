/*
 * Reads the executable's path from the /proc/self/exe link and turns a path into a display name by
 * dropping its folder and its last extension.
 */
#include "platform/ModulePath.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string ExecutablePath() {
    // readlink does not say whether the path was cut, so grow the buffer until it fits.
    for (size_t size = 256; size <= 65536; size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        // A result that fills the whole buffer may have been cut, so only a shorter one is
        // returned; once 65536 bytes are still too few, the path is given up as empty.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
    }
    return std::string();
}

std::string ApplicationName(const std::string& executablePath, const std::string& fallback) {
    const std::string::size_type slash = executablePath.rfind('/');
    std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    // dot > 0 keeps a leading dot, so ".hidden" stays whole, while "server.tar.gz" becomes
    // "server.tar".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.empty() ? fallback : name;
}

}  // namespace platform
