/*
 * Reads the running program's path from the /proc/self/exe link and derives an application name
 * from it.
 */
#include "platform/ExePath.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string ExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink neither terminates the text nor reports a cut. A result that fills the buffer
        // may be partial, so only a shorter one is trusted.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);  // the path may have been cut: read it again
    }
}

std::string ApplicationName(const std::string& executablePath, const std::string& fallback) {
    const std::string::size_type slash = executablePath.rfind('/');
    std::string name = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    // dot > 0 keeps a leading dot: ".hidden" stays whole, and "tool.bin" becomes "tool".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.empty() ? fallback : name;
}

}  // namespace platform
