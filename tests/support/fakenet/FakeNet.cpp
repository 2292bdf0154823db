/*
 * Implements the messaging library's entry points (init, exit, TCP and UDP send, receive, link
 * state), WriteLog and the Boost assertion handlers over one process-wide State guarded by a
 * single mutex. Tests script answers into State through the fakenet functions and read back what
 * was recorded, while the library entry points consult those scripts and append records. Changes
 * that call Touch bump version and wake both WaitUntil and any TCPRecv caller blocked on the same
 * condition variable. Reset restores every default between tests.
 */
#include "tests/support/fakenet/FakeNet.h"

#include "log/WriteLog.h"
#include "net/OrvNet.h"

#include <arpa/inet.h>
#include <boost/assert.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace fakenet {
namespace {

using Key = std::pair<std::string, uint16_t>;

// One scripted TCPRecv outcome: a result other than COMM_OK is returned as it is and the body is
// ignored, while COMM_OK delivers the body.
struct RecvEntry {
    uint16_t result = COMM_OK;
    std::vector<uint8_t> body;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t version = 0;  // counts recorded calls, so waiters see every change

    std::vector<SentFrame> sent;
    // Per-address answer of TCPSend; UDP sends ignore it.
    std::map<Key, uint16_t> sendResults;
    // Per-address answer of GetConnectState; an address never set reads as down.
    std::map<Key, bool> links;
    std::map<Key, std::deque<RecvEntry>> recv;
    // Result TCPRecv returns at once when the address's queue is empty; absent or COMM_OK means
    // wait instead.
    std::map<Key, uint16_t> recvIdle;
    // Bumped on each TCPRecv call before it waits, without a Touch.
    std::map<Key, size_t> recvCalls;
    uint16_t initResult = COMM_OK;
    std::vector<InitCall> inits;
    int exits = 0;
    std::vector<LogLine> logs;

    void Touch() {
        ++version;
        changed.notify_all();
    }
};

State& S() {
    static State* s = new State;  // never destroyed: threads may still log during static exit
    return *s;
}

// Returns fallback for an (ip, port) pair never set; the const char* ip is turned into a
// std::string for the key.
template <typename T>
T Lookup(const std::map<Key, T>& m, const char* ip, uint16_t port, T fallback) {
    auto it = m.find(Key(ip, port));
    return it == m.end() ? fallback : it->second;
}

uint16_t CheckParam(const char* ip, uint16_t len) {
    if (len > COMM_MAX_BODY_LEN || ip == nullptr)
        return COMM_ERR_LEN;
    const in_addr_t a = inet_addr(ip);
    if (a == INADDR_NONE || a == 0)
        return COMM_ERR_IP;
    return COMM_OK;
}

// Rejected parameters return the check result and leave no record. A null body records an empty
// byte vector whatever len says. TCP answers the scripted per-address result (default COMM_OK);
// UDP answers COMM_OK.
uint16_t Record(const char* ip, uint16_t port, uint16_t len, const void* body, bool udp) {
    const uint16_t check = CheckParam(ip, len);
    if (check != COMM_OK)
        return check;
    SentFrame f;
    f.ip = ip;
    f.port = port;
    const auto* b = static_cast<const uint8_t*>(body);
    if (b != nullptr)
        f.bytes.assign(b, b + len);
    f.thread = std::this_thread::get_id();
    f.udp = udp;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sent.push_back(std::move(f));
    s.Touch();
    return udp ? static_cast<uint16_t>(COMM_OK) : Lookup<uint16_t>(s.sendResults, ip, port, COMM_OK);
}

void AddLog(uint8_t level, std::string text) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.logs.push_back(LogLine{level, std::move(text)});
    s.Touch();
}

}  // namespace

// Reads the little-endian u16 at bytes 2 and 3, so bytes {1, 0, 0x36, 0x00} give 54.
uint16_t SentFrame::Code() const {
    return bytes.size() < 4 ? 0 : static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
}

// Clears scripts, counters and records alike, then Touches so any waiter re-tests its predicate.
void Reset() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sent.clear();
    s.sendResults.clear();
    s.links.clear();
    s.recv.clear();
    s.recvIdle.clear();
    s.recvCalls.clear();
    s.initResult = COMM_OK;
    s.inits.clear();
    s.exits = 0;
    s.logs.clear();
    s.Touch();
}

// Returns a copy taken under the lock, so callers can filter it while other threads keep sending.
std::vector<SentFrame> Sent() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sent;
}

// Matches ip as an exact string, the way it was passed to TCPSend or UDPSend.
std::vector<SentFrame> Sent(const std::string& ip, uint16_t port) {
    std::vector<SentFrame> out;
    for (SentFrame& f : Sent()) {
        if (f.ip == ip && f.port == port)
            out.push_back(std::move(f));
    }
    return out;
}

std::vector<SentFrame> SentWithCode(const std::string& ip, uint16_t port, uint16_t cmd) {
    std::vector<SentFrame> out;
    for (SentFrame& f : Sent(ip, port)) {
        if (f.Code() == cmd)
            out.push_back(std::move(f));
    }
    return out;
}

void ClearSent() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sent.clear();
    s.Touch();
}

// Applies to later TCPSend calls; it does not Touch, so it wakes no waiter.
void SetSendResult(const std::string& ip, uint16_t port, uint16_t result) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sendResults[Key(ip, port)] = result;
}

void SetLinkUp(const std::string& ip, uint16_t port, bool up) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.links[Key(ip, port)] = up;
    s.Touch();
}

void PushRecv(const std::string& ip, uint16_t port, std::vector<uint8_t> body) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recv[Key(ip, port)].push_back(RecvEntry{COMM_OK, std::move(body)});
    s.Touch();
}

void PushRecvResult(const std::string& ip, uint16_t port, uint16_t result) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recv[Key(ip, port)].push_back(RecvEntry{result, {}});
    s.Touch();
}

size_t RecvCalls(const std::string& ip, uint16_t port) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Lookup<size_t>(s.recvCalls, ip.c_str(), port, 0);
}

size_t PendingRecv(const std::string& ip, uint16_t port) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.recv.find(Key(ip, port));
    return it == s.recv.end() ? 0 : it->second.size();
}

void SetRecvIdleResult(const std::string& ip, uint16_t port, uint16_t result) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recvIdle[Key(ip, port)] = result;
    s.Touch();
}

void SetInitResult(uint16_t result) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initResult = result;
}

std::vector<InitCall> InitCalls() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.inits;
}

int ExitCalls() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.exits;
}

std::vector<LogLine> Logs() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.logs;
}

bool HasLog(const std::string& part) {
    for (const LogLine& l : Logs()) {
        if (l.text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

void ClearLogs() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.logs.clear();
}

// The version is read before each predicate test, so a Touch landing between the test and the wait
// makes the wait return at once instead of being lost. The predicate always runs outside the lock,
// which lets it call the locking functions above.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    State& s = S();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            seen = s.version;
        }
        if (pred())
            return true;
        std::unique_lock<std::mutex> lock(s.mutex);
        // Not every count that a predicate reads moves the version (receive calls do not), so the
        // predicate has the last word at the deadline.
        if (!s.changed.wait_until(lock, deadline, [&] { return s.version != seen; })) {
            lock.unlock();
            return pred();
        }
    }
}

}  // namespace fakenet

using fakenet::S;

// Null strings are recorded as empty; the answer is the scripted init result, read under the same
// lock as the record.
uint16_t TCPInit(const char* selfIp, uint16_t listenPort, const char* logName, uint32_t maxConn, uint32_t maxThread) {
    fakenet::InitCall call{selfIp ? selfIp : "", listenPort, logName ? logName : "", maxConn, maxThread};
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.inits.push_back(std::move(call));
    s.Touch();
    return s.initResult;
}

void TCPExit() {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.exits;
    s.Touch();
}

void TCPBeginExit() {}

uint16_t TCPSend(const char* ip, uint16_t port, uint16_t len, const void* body) {
    return fakenet::Record(ip, port, len, body, false);
}

uint16_t UDPSend(const char* ip, uint16_t port, uint16_t len, const void* body) {
    return fakenet::Record(ip, port, len, body, true);
}

uint16_t CheckSendMsgParam(const char* ip, uint16_t /*port*/, uint16_t len) {
    return fakenet::CheckParam(ip, len);
}

// An invalid address answers false without consulting the script; a valid address never set
// answers false too.
bool GetConnectState(const char* ip, uint16_t port) {
    if (fakenet::CheckParam(ip, 0) != COMM_OK)
        return false;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return fakenet::Lookup(s.links, ip, port, false);
}

// The port is only read. The call is counted before any wait. The idle result is consulted only
// when the queue is empty on entry; otherwise a negative timeout waits without limit and a
// non-negative one answers COMM_ERR_TIMEOUT when nothing arrives in time.
uint16_t TCPRecv(const char* ip, uint16_t* port, uint16_t* len, void* buf, int32_t timeoutMs) {
    if (ip == nullptr || port == nullptr || len == nullptr)
        return COMM_ERR_NO_ELEM;
    const fakenet::Key key(ip, *port);
    auto& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    ++s.recvCalls[key];
    auto ready = [&] {
        auto it = s.recv.find(key);
        return it != s.recv.end() && !it->second.empty();
    };
    if (!ready()) {
        const uint16_t idle = fakenet::Lookup<uint16_t>(s.recvIdle, key.first.c_str(), key.second, COMM_OK);
        if (idle != COMM_OK)
            return idle;
        if (timeoutMs < 0)
            s.changed.wait(lock, ready);
        else if (!s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return COMM_ERR_TIMEOUT;
    }
    // ready() held on the way here, so the queue has a front.
    std::deque<fakenet::RecvEntry>& q = s.recv[key];
    fakenet::RecvEntry e = std::move(q.front());
    q.pop_front();
    s.Touch();
    if (e.result != COMM_OK)
        return e.result;
    if (e.body.size() > COMM_MAX_BODY_LEN)
        return COMM_ERR_LEN;
    // Copies at most *len bytes but reports the full body length: a 10-byte body with *len 4
    // copies 4, sets *len to 10 and returns COMM_ERR_TRUNCATED.
    const size_t bodyLen = e.body.size();
    const size_t copied = bodyLen < *len ? bodyLen : *len;
    if (copied != 0)
        std::memcpy(buf, e.body.data(), copied);
    const bool truncated = bodyLen > *len;
    *len = static_cast<uint16_t>(bodyLen);
    return truncated ? COMM_ERR_TRUNCATED : COMM_OK;
}

// Formats into a 1024-byte buffer, so longer text is cut to 1023 characters before it is recorded.
void WriteLog(uint8_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fakenet::AddLog(level, text);
}

namespace boost {

// Logs at level 0 and returns, so a failed BOOST_ASSERT shows up in Logs() and execution goes on.
void assertion_failed(const char* expr, const char* function, const char* file, long line) {
    WriteLog(0, "%s-%s-line%d:%s assert failed!", file, function, static_cast<int>(line), expr);
}

void assertion_failed_msg(const char* expr, const char* msg, const char* function, const char* file, long line) {
    WriteLog(0, "%s-%s-line%d:%s assert failed! %s", file, function, static_cast<int>(line), expr, msg);
}

}  // namespace boost
