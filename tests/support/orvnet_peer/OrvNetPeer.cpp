// orvnet_peer <ownIp> <ownPort> <peerIp> <peerPort> [--send N]
//
// Starts the messaging library on its own endpoint (log "OrvNetDll.dll" in the working folder),
// prints "ready" once it listens, sends N frames of varied sizes to the peer when asked, and sends
// every frame it fetches from the peer back to it, until SIGTERM or SIGINT; then stops the library
// and exits 0.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "net/OrvNet.h"
#include "tests/support/orvnet_peer/PeerFrames.h"

namespace {

std::atomic<bool> g_stop{false};

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SendFrames(const char* peerIp, uint16_t peerPort, uint32_t count) {
    for (uint32_t i = 0; i < count && !g_stop; ++i) {
        const std::vector<uint8_t> body = orvnetpeer::Frame(i);
        // A frame that cannot go yet (no peer, or a connection that broke) is tried again.
        while (!g_stop && TCPSend(peerIp, peerPort, static_cast<uint16_t>(body.size()), body.data()) != COMM_OK)
            Pause();
    }
}

int Usage() {
    std::fprintf(stderr, "usage: orvnet_peer <ownIp> <ownPort> <peerIp> <peerPort> [--send N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7)
        return Usage();
    const char* ownIp = argv[1];
    const uint16_t ownPort = static_cast<uint16_t>(std::atoi(argv[2]));
    const char* peerIp = argv[3];
    const uint16_t peerPort = static_cast<uint16_t>(std::atoi(argv[4]));
    uint32_t sendCount = 0;
    if (argc == 7) {
        if (std::strcmp(argv[5], "--send") != 0)
            return Usage();
        sendCount = static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10));
    }

    // Blocked before any thread exists, so every thread inherits the mask and only the main
    // thread takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    uint16_t result = TCPInit(ownIp, ownPort, "OrvNetDll.dll", 20, 4);
    if (result != COMM_OK) {
        std::fprintf(stderr, "TCPInit failed: %u\n", result);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::thread sender(SendFrames, peerIp, peerPort, sendCount);
    std::vector<uint8_t> buf(COMM_MAX_BODY_LEN);
    const timespec noWait{0, 0};
    while (!g_stop) {
        if (sigtimedwait(&stopSignals, nullptr, &noWait) > 0) {
            g_stop = true;
            break;
        }
        uint16_t port = peerPort;
        uint16_t len = static_cast<uint16_t>(buf.size());
        result = TCPRecv(peerIp, &port, &len, buf.data(), 50);
        if (result == COMM_OK)
            TCPSend(peerIp, peerPort, len, buf.data());
        else if (result != COMM_ERR_TIMEOUT)
            Pause();
    }
    sender.join();
    TCPExit();
    return 0;
}
