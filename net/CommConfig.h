#pragma once
// The limits the messaging library was started with; kept for the life of the process and
// overwritten by the next start that passes the limits.
#include <cstdint>

class CCommConfig {
public:
    static CCommConfig& Instance() {
        static CCommConfig config;
        return config;
    }

    uint32_t maxConn = 0;    // connection elements, 0..200
    uint32_t maxThread = 0;  // completion workers, 0..200; a start needs at least 1

private:
    CCommConfig() = default;
};
