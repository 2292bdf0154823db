#pragma once
// What the messaging tests share: frames built byte by byte, loopback TCP pairs, log capture.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "log/LogApi.h"
#include "tests/log/LogTestUtil.h"

namespace nettest {

// A DATA frame of bodyLen bytes whose body bytes follow from seed.
inline std::vector<uint8_t> DataFrame(uint16_t bodyLen, uint8_t seed = 0) {
    std::vector<uint8_t> frame(10 + size_t{bodyLen});
    frame[0] = 4;
    frame[1] = 0;
    std::memset(frame.data() + 2, 0xFF, 6);
    frame[8] = static_cast<uint8_t>(bodyLen & 0xFF);
    frame[9] = static_cast<uint8_t>(bodyLen >> 8);
    for (size_t i = 10; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(seed + i * 7);
    return frame;
}

inline std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> all;
    for (const auto& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

inline uint32_t Ip(const char* text) {
    return inet_addr(text);
}

// A connected TCP pair on the loopback address ip; false when it cannot be made.
inline bool TcpPair(const char* ip, int& local, int& remote) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr(ip);
    socklen_t len = sizeof addr;
    bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    local = remote = -1;
    if (ok) {
        remote = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = remote >= 0 && connect(remote, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (ok) {
        local = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = local >= 0;
    }
    if (listener >= 0)
        close(listener);
    if (!ok) {
        if (remote >= 0)
            close(remote);
        if (local >= 0)
            close(local);
        local = remote = -1;
    }
    return ok;
}

// Closes a socket so that the peer sees a reset rather than an orderly close.
inline void CloseWithReset(int socket) {
    linger lin{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
    close(socket);
}

// Reads exactly n bytes; false on end of stream or error.
inline bool ReadFull(int socket, uint8_t* out, size_t n) {
    while (n > 0) {
        const ssize_t got = recv(socket, out, n, 0);
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Sends the library's log lines to a scratch file of all levels, for the test to read back.
class LogCapture {
public:
    LogCapture() {
        if (LogInitialize(&m_log, (m_dir / "net.log").c_str(), 2048, 2)) {
            LogSetLevel(m_log, 3);
            SetLibraryLog(m_log);
        }
    }
    ~LogCapture() { Close(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Closes the log and gives its lines as "[LEVL] text", without the time stamp.
    std::vector<std::string> Lines() {
        Close();
        std::vector<std::string> lines = LogLines(m_dir / "net.log_00.LOG");
        for (std::string& line : lines)
            line.erase(0, line.find('['));
        return lines;
    }

private:
    void Close() {
        if (m_log) {
            SetLibraryLog(nullptr);
            LogUninitialize(m_log);
            m_log = nullptr;
        }
    }

    ScratchDir m_dir;
    CLogApp* m_log = nullptr;
};

}  // namespace nettest
