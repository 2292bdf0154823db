#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

InstanceLock::InstanceLock(std::string name) : m_path(PathFor(name)) {}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        close(m_fd);  // releases the lock
}

std::string InstanceLock::PathFor(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/" + name + ".lock";
    // /tmp is shared by every user: the name carries the user, and the checks in Acquire keep
    // another user's file, or a link planted in its place, from being used.
    return "/tmp/" + name + "-" + std::to_string(geteuid()) + ".lock";
}

InstanceLock::State InstanceLock::Acquire() {
    if (m_fd >= 0)
        return State::Acquired;
    m_error.clear();
    const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        m_error = m_path + ": " + std::strerror(errno);
        return State::Unavailable;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        m_error = m_path + ": not a regular file of this user";
        close(fd);
        return State::Unavailable;
    }
    if ((st.st_mode & 077) != 0)
        fchmod(fd, 0600);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return State::HeldElsewhere;
        m_error = m_path + ": " + std::strerror(error);
        return State::Unavailable;
    }
    m_fd = fd;
    return State::Acquired;
}

}  // namespace platform
