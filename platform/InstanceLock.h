#pragma once
// A lock that one process of a user holds at a time, so that a program runs once per user: an
// exclusive flock on a per-user file, $XDG_RUNTIME_DIR/<name>.lock, or /tmp/<name>-<uid>.lock
// when XDG_RUNTIME_DIR is not set. The lock lasts as long as the object (at most as long as the
// process); nothing is ever written to the file.
#include <string>

namespace platform {

class InstanceLock {
public:
    enum class State {
        Acquired,       // this process holds the lock
        HeldElsewhere,  // another process holds it
        Unavailable,    // the file cannot be used (see Error)
    };

    explicit InstanceLock(std::string name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens the file (created with mode 0600; a symbolic link, a file of another owner or
    // anything but a regular file is refused) and takes the lock without waiting. Once
    // acquired, later calls answer Acquired at once.
    State Acquire();

    const std::string& Path() const { return m_path; }
    // Why the last Acquire answered Unavailable.
    const std::string& Error() const { return m_error; }

    // The lock file for a name, from the environment as it stands.
    static std::string PathFor(const std::string& name);

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
};

}  // namespace platform
