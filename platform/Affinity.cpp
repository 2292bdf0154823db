#include "platform/Affinity.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

namespace platform {

namespace {

// The processors the process may use, as it was the first time anyone asked: later calls narrow
// the threads' own sets, which must not narrow what a later call may name.
const cpu_set_t& AllowedProcessors() {
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            CPU_ZERO(&set);
        return set;
    }();
    return allowed;
}

// Ids of the threads of this process as they stand now.
std::set<pid_t> Threads() {
    std::set<pid_t> ids;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return ids;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && id > 0)
            ids.insert(static_cast<pid_t>(id));
    }
    closedir(dir);
    return ids;
}

}  // namespace

unsigned ProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

bool SetProcessAffinityMask(uint32_t mask) {
    if (mask == 0)
        return false;
    const cpu_set_t& allowed = AllowedProcessors();
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (unsigned cpu = 0; cpu < 32; ++cpu) {
        if ((mask & (uint32_t{1} << cpu)) == 0)
            continue;
        if (!CPU_ISSET(cpu, &allowed))
            return false;
        CPU_SET(cpu, &wanted);
    }
    if (sched_setaffinity(0, sizeof wanted, &wanted) != 0)
        return false;
    // A thread started while the others are being bound inherits its starter's set, which may
    // still be the old one: go over the threads again until a round finds none that is new.
    std::set<pid_t> done{static_cast<pid_t>(gettid())};
    for (int round = 0; round < 16; ++round) {
        bool found = false;
        for (pid_t id : Threads()) {
            if (!done.insert(id).second)
                continue;
            found = true;
            sched_setaffinity(id, sizeof wanted, &wanted);  // a thread that has ended meanwhile is no matter
        }
        if (!found)
            break;
    }
    return true;
}

}  // namespace platform
