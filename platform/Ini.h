#pragma once
// Small ini files: "[section]" lines followed by "key=value" lines. Section and key names compare
// without regard to case; lines starting with ';' are comments. Writing keeps every other line as it
// stands.
#include <string>

namespace platform {

// Stores key=value in section, creating the file, the section or the key as needed. The file is
// replaced as a whole, so a reader never sees it half written. False when it cannot be written.
bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

// The value's leading decimal integer (0 when it has none); def when the file, the section or the
// key is missing.
int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int def);

}  // namespace platform
