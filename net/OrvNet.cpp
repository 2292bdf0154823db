/*
 * Implements the plain function interface over one process-wide CCommApp. TCPInit opens the log,
 * checks the limits and the own address, then builds and starts the module, and publishes it only
 * after that succeeds. The send, receive and state calls look the module up, refuse when it is
 * absent or releasing, and pass on the address as converted by inet_addr. TCPExit marks the module
 * releasing, deletes it, and closes the library log.
 */
#include "net/OrvNet.h"

#include <arpa/inet.h>

#include <atomic>

#include "log/LogApi.h"
#include "log/WriteLog.h"
#include "net/CommApp.h"
#include "net/CommConfig.h"

namespace {

constexpr uint16_t kLogFileSizeKb = 2048;
constexpr uint8_t kLogFileCount = 10;
constexpr uint8_t kLogLevel = 2;
constexpr uint32_t kMaxLimit = 200;

// The module; read without a lock by the sending and receiving threads, which the users stop
// before TCPExit.
std::atomic<CCommApp*> g_commApp{nullptr};

const char* Text(const char* s) {
    return s ? s : "(null)";
}

bool IsValidIp(uint32_t ip) {
    return ip != 0 && ip != 0xFFFFFFFF;
}

// The running module, or the refusal (5 absent, 6 releasing) logged with the caller's texts.
CCommApp* RunningModule(uint16_t* refusal, const char* absentText, const char* releasingText) {
    CCommApp* app = g_commApp.load();
    if (app == nullptr) {
        WriteLog(1, "%s", absentText);
        *refusal = COMM_ERR_NO_MODULE;
    } else if (app->IsReleasing()) {
        WriteLog(1, "%s", releasingText);
        *refusal = COMM_ERR_RELEASING;
        // A releasing module is handed back as null, so callers only need to test the pointer and
        // return *refusal.
        app = nullptr;
    }
    return app;
}

}  // namespace

uint16_t CheckSendMsgParam(const char* ip, uint16_t port, uint16_t len) {
    // The length is checked before ip is touched, so a 20481-byte body gets 8 even when ip is
    // null; Text keeps that log line printable.
    if (len > COMM_MAX_BODY_LEN) {
        WriteLog(1, "SendMsg param invalid, msg len too long. maxlen=%u, current len =%u, ip=%s, port=%u",
                 COMM_MAX_BODY_LEN, len, Text(ip), port);
        return COMM_ERR_LEN;
    }
    if (ip == nullptr) {
        WriteLog(1, "SendMsg param invalid, ulSelfIPAddress param is null");
        return COMM_ERR_LEN;
    }
    if (!IsValidIp(inet_addr(ip))) {
        WriteLog(1, "SendMsg param invalid, ulSelfIPAddress param is error. ip=%s, port=%u", ip, port);
        return COMM_ERR_IP;
    }
    return COMM_OK;
}

uint16_t CommInit(const char* selfIp, uint16_t listenPort, const char* logName, uint32_t maxConn,
                  uint32_t maxThread, const CommTiming& timing) {
    CLogApp* log = nullptr;
    // The log is opened first so that refusals can be written to it; it is closed again on the
    // address, create and start failures.
    if (!LogInitialize(&log, logName, kLogFileSizeKb, kLogFileCount))
        return COMM_ERR_LOG;
    SetLibraryLog(log);
    LogSetLevel(log, kLogLevel);
    WriteLog(2, "*******************Call TCPInit, IP=%s, ListenPort=%u*******************", Text(selfIp), listenPort);

    if (g_commApp.load() != nullptr) {
        WriteLog(0, "TCPInit failed, TCPInit have called already");
        return COMM_ERR_INITED;
    }
    // Both limits go into the shared configuration before the module is built; CThreadPool::Init,
    // for one, refuses more workers than maxThread.
    if (maxConn > kMaxLimit || maxThread > kMaxLimit)
        return COMM_ERR_LIMIT;
    CCommConfig::Instance().maxConn = maxConn;
    CCommConfig::Instance().maxThread = maxThread;

    // A null selfIp becomes 0, which IsValidIp refuses; ports 0 and 0xFFFF are refused too.
    const uint32_t ip = selfIp ? inet_addr(selfIp) : 0;
    if (!IsValidIp(ip) || listenPort == 0 || listenPort == 0xFFFF) {
        WriteLog(0, "TCPInit failed, ulSelfIPAddress param is error");
        LogUninitialize(log);
        return COMM_ERR_IP;
    }

    CCommApp* app = new CCommApp(timing);
    uint16_t result = COMM_OK;
    if (!app->Init(maxConn))
        result = COMM_ERR_CREATE;
    else if (!app->Start(ip, listenPort))
        result = COMM_ERR_START;
    // On failure the half-built module is deleted and never published, so g_commApp stays null and
    // a later TCPInit passes the already-called check.
    if (result != COMM_OK) {
        delete app;
        LogUninitialize(log);
        return result;
    }
    g_commApp = app;
    return COMM_OK;
}

uint16_t TCPInit(const char* selfIp, uint16_t listenPort, const char* logName, uint32_t maxConn,
                 uint32_t maxThread) {
    return CommInit(selfIp, listenPort, logName, maxConn, maxThread, CommTiming());
}

void TCPExit() {
    WriteLog(2, "*******************Call TCPExit*******************");
    CCommApp* app = g_commApp.load();
    if (app == nullptr)
        return;
    // Marked releasing before the delete, so RunningModule answers 6 while the destructor runs;
    // the pointer is cleared only afterwards.
    app->SetReleasing();
    delete app;
    g_commApp = nullptr;
    LogUninitialize(GetLibraryLog());
}

void TCPBeginExit() {
    // Only pending set-ups are abandoned; the module stays published and working.
    if (CCommApp* app = g_commApp.load())
        app->AbandonSetUps();
}

uint16_t TCPSend(const char* ip, uint16_t port, uint16_t len, const void* body) {
    uint16_t result = CheckSendMsgParam(ip, port, len);
    if (result != COMM_OK)
        return result;
    CCommApp* app = RunningModule(&result, "TCPSend failed, module not create", "TCPSend failed, send msg when releasing");
    if (app == nullptr)
        return result;
    return app->SendMsg(inet_addr(ip), port, len, body);
}

uint16_t TCPRecv(const char* ip, uint16_t* port, uint16_t* len, void* buf, int32_t timeoutMs) {
    uint16_t result = COMM_OK;
    CCommApp* app = RunningModule(&result, "TCPRecv failed, module not create", "TCPRecv failed, send msg when releasing");
    if (app == nullptr)
        return result;
    // A null ip is passed on as 0xFFFFFFFF; port must point to a value, since it is read here.
    return app->RecvMsg(ip ? inet_addr(ip) : 0xFFFFFFFF, *port, len, buf, timeoutMs);
}

bool GetConnectState(const char* ip, uint16_t port) {
    if (CheckSendMsgParam(ip, port, 0) != COMM_OK)
        return false;
    uint16_t result = COMM_OK;
    CCommApp* app = RunningModule(&result, "Get connect state failed, module not create",
                                  "Get connect state failed, comm app is releasing");
    // The parameters are checked with body length 0; any refusal, including an absent or releasing
    // module, reads as not connected.
    return app != nullptr && app->GetConnectState(inet_addr(ip), port);
}

uint16_t UDPSend(const char* ip, uint16_t port, uint16_t len, const void* body) {
    uint16_t result = CheckSendMsgParam(ip, port, len);
    if (result != COMM_OK)
        return result;
    CCommApp* app = RunningModule(&result, "UDPSend failed, module not create", "UDPSend failed, send msg when releasing");
    if (app == nullptr)
        return result;
    return app->SendUdpMsg(inet_addr(ip), port, len, body);
}
