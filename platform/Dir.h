#pragma once
// Directories and paths. Paths use '/' between their components.
#include <string>

namespace platform {

constexpr char kPathSeparator = '/';

// Creates one directory level; a directory that already exists counts as success.
bool MakeDirectory(const std::string& path);

}  // namespace platform
