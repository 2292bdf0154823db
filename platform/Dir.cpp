/*
 * Creates one directory level with mkdir, counting EEXIST as success.
 */
#include "platform/Dir.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace platform
