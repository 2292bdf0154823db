#pragma once
// Link-time stand-in for the messaging library and the log, for machine-layer tests.
// Implements every function of net/OrvNet.h, WriteLog and the Boost assertion handlers.
// Every send is recorded per address with the sending thread; received frames are scripted per
// address; the link state is set per address; log lines are captured. All calls are thread-safe.
// Call Reset() at the start of a test.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fakenet {

struct SentFrame {
    std::string ip;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;  // the body handed to TCPSend or UDPSend
    std::thread::id thread;
    bool udp = false;

    uint16_t Code() const;  // message code of the controller frame, 0 when shorter than 4 bytes
};

struct LogLine {
    uint8_t level = 0;
    std::string text;
};

struct InitCall {
    std::string selfIp;
    uint16_t listenPort = 0;
    std::string logName;
    uint32_t maxConn = 0;
    uint32_t maxThread = 0;
};

// Forgets every record and script and restores the defaults: sends answer COMM_OK, links are
// down, an empty receive queue waits for the caller's time-out, TCPInit answers COMM_OK.
void Reset();

// Frames accepted by TCPSend and UDPSend, in sending order (all addresses, or one address).
std::vector<SentFrame> Sent();
std::vector<SentFrame> Sent(const std::string& ip, uint16_t port);
std::vector<SentFrame> SentWithCode(const std::string& ip, uint16_t port, uint16_t cmd);
void ClearSent();

// What TCPSend answers for this address (the frame is recorded all the same).
void SetSendResult(const std::string& ip, uint16_t port, uint16_t result);

// What GetConnectState answers for this address.
void SetLinkUp(const std::string& ip, uint16_t port, bool up);

// Scripts what TCPRecv delivers for this address, in order: a frame body, or a failure result.
void PushRecv(const std::string& ip, uint16_t port, std::vector<uint8_t> body);
void PushRecvResult(const std::string& ip, uint16_t port, uint16_t result);
// TCPRecv calls for this address so far.
size_t RecvCalls(const std::string& ip, uint16_t port);
// Scripted entries not yet taken by TCPRecv.
size_t PendingRecv(const std::string& ip, uint16_t port);
// What TCPRecv answers at once when nothing is scripted for the address; 0 (the default) makes it
// wait for a scripted entry up to its time-out and then answer COMM_ERR_TIMEOUT.
void SetRecvIdleResult(const std::string& ip, uint16_t port, uint16_t result);

// TCPInit and TCPExit calls.
void SetInitResult(uint16_t result);
std::vector<InitCall> InitCalls();
int ExitCalls();

// Lines passed to WriteLog and to the assertion handlers (level 0, "... assert failed!").
std::vector<LogLine> Logs();
bool HasLog(const std::string& part);
void ClearLogs();

// Waits until pred() holds, re-testing it after every recorded call; false after timeoutMs.
// pred may call the functions above.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

}  // namespace fakenet
