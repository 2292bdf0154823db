// flood_messaging [--datagrams N] [--connections N]
//
// Soak driver for the messaging endpoint's handshake side. It starts the library in this process,
// sends N HELLO and GET MIRROR ID datagrams (default 10^6), each from a port of its own, and opens
// and drops N TCP connections without a HELLO (default 10,000); then a real peer, the library in a
// second process, opens a connection with the whole handshake and sends frames. It prints:
//   messaging_flood_rss_kib      resident memory after the flood, against the memory after its
//                                first 20,000 datagrams (the HELLO map full, the log in use)
//   messaging_flood_peer_served  1 when every frame of the real peer arrived, in order
// as figure<TAB>value<TAB>baseline<TAB>ratio<TAB>goal<TAB>met lines.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/messaging/BenchProcess.h"
#include "net/MsgHead.h"
#include "net/OrvNet.h"
#include "platform/Wire.h"

namespace {

using msgbench::Child;
using msgbench::NowS;

constexpr uint16_t kPort = 10001;
constexpr char kSelfIp[] = "127.78.0.1";
constexpr char kPeerIp[] = "127.78.0.2";
constexpr char kControlIp[] = "127.78.3.1";
constexpr uint32_t kWarmUp = 20000;
constexpr int kBatch = 64;
constexpr uint32_t kPeerFrames = 100;

// Flooding sources: 127.78.1.x for datagrams, 127.78.2.x for connections, a new port each time.
std::string Source(int net, uint32_t i) {
    return "127.78." + std::to_string(net) + "." + std::to_string(1 + i % 250);
}

int BoundSocket(const std::string& ip, int type, uint16_t* port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa = msgbench::Addr(ip, 0);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

void SendTo(int fd, const uint8_t* msg, size_t len) {
    sockaddr_in to = msgbench::Addr(kSelfIp, kPort);
    sendto(fd, msg, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Sends GET MIRROR ID from the control socket and waits for its acknowledgement: the endpoint
// takes datagrams in order, so those sent before have been dealt with (or lost to a full socket).
bool Sync(int control) {
    uint8_t request[COMM_GET_MIRROR_ID_MSG_LEN];
    WriteGetMirrorIdMsg(request);
    SendTo(control, request, sizeof request);
    const double deadline = NowS() + 2;
    while (NowS() < deadline) {
        pollfd p{control, POLLIN, 0};
        if (poll(&p, 1, 100) != 1)
            continue;
        uint8_t buf[64];
        const ssize_t n = recv(control, buf, sizeof buf, 0);
        if (n >= static_cast<ssize_t>(MsgHead::kSize) && MsgHead::Read(buf).usMsgType == COMM_MSG_GET_MIRROR_ID_ACK)
            return true;
    }
    return false;
}

// Datagrams from..to-1: even ones HELLO announcing the sender itself, odd ones GET MIRROR ID.
uint32_t Datagrams(int control, uint32_t from, uint32_t to) {
    uint32_t lostSyncs = 0;
    for (uint32_t i = from; i < to;) {
        for (int b = 0; b < kBatch && i < to; ++b, ++i) {
            const std::string ip = Source(1, i);
            uint16_t port = 0;
            const int fd = BoundSocket(ip, SOCK_DGRAM, &port);
            if (fd < 0)
                continue;
            if (i % 2 == 0) {
                uint8_t hello[COMM_HELLO_MSG_LEN];
                WriteHelloMsg(hello, inet_addr(ip.c_str()), static_cast<uint16_t>(20000 + i % 1000));
                SendTo(fd, hello, sizeof hello);
            } else {
                uint8_t request[COMM_GET_MIRROR_ID_MSG_LEN];
                WriteGetMirrorIdMsg(request);
                SendTo(fd, request, sizeof request);
            }
            close(fd);
        }
        lostSyncs += !Sync(control);
    }
    return lostSyncs;
}

// Opens and drops connections without a HELLO, each taken in (or refused) before the next.
void BareConnections(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const std::string ip = Source(2, i);
        uint16_t port = 0;
        const int fd = BoundSocket(ip, SOCK_STREAM, &port);
        if (fd < 0)
            continue;
        sockaddr_in to = msgbench::Addr(kSelfIp, kPort);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const double deadline = NowS() + 2;
            while (NowS() < deadline && !GetConnectState(ip.c_str(), port)) {
                pollfd closed{fd, POLLIN, 0};
                if (poll(&closed, 1, 1) == 1)
                    break;
            }
        }
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
}

// The real peer: opens its connection with the whole handshake and sends numbered frames.
int PeerRole() {
    if (TCPInit(kPeerIp, kPort, "OrvNetDll.dll", 20, 4) != COMM_OK)
        return 1;
    uint8_t body[64] = {};
    uint32_t sent = 0;
    const double deadline = NowS() + 20;
    while (sent < kPeerFrames && NowS() < deadline) {
        wire::PutU32(body, sent);
        if (TCPSend(kSelfIp, kPort, sizeof body, body) == COMM_OK)
            ++sent;
        else
            usleep(10000);
    }
    msgbench::Say("sent " + std::to_string(sent));
    msgbench::WaitForParent();
    TCPExit();
    return 0;
}

bool PeerServed() {
    Child peer({"--role", "peer"});
    uint8_t buf[COMM_MAX_BODY_LEN];
    uint32_t next = 0;
    const double deadline = NowS() + 30;
    while (next < kPeerFrames && NowS() < deadline) {
        uint16_t port = kPort;
        uint16_t len = sizeof buf;
        const uint16_t result = TCPRecv(kPeerIp, &port, &len, buf, 200);
        if (result == COMM_OK) {
            if (len < 4 || wire::GetU32(buf) != next)
                break;
            ++next;
        } else if (result == COMM_ERR_NO_ELEM) {
            usleep(2000);
        }
    }
    peer.Finish();
    return next == kPeerFrames;
}

int Flood(uint32_t datagrams, uint32_t connections) {
    if (TCPInit(kSelfIp, kPort, "OrvNetDll.dll", 20, 20) != COMM_OK) {
        std::fprintf(stderr, "TCPInit failed\n");
        return 1;
    }
    uint16_t controlPort = 0;
    const int control = BoundSocket(kControlIp, SOCK_DGRAM, &controlPort);
    const double t0 = NowS();
    const uint32_t warm = std::min(kWarmUp, datagrams);
    uint32_t lostSyncs = Datagrams(control, 0, warm);
    long rssWarm = 0;
    long peak = 0;
    msgbench::MemoryKb(&rssWarm, &peak);
    lostSyncs += Datagrams(control, warm, datagrams);
    const double t1 = NowS();
    BareConnections(connections);
    const double t2 = NowS();
    long rss = 0;
    msgbench::MemoryKb(&rss, &peak);
    const bool served = PeerServed();
    close(control);
    std::fprintf(stderr,
                 "%u datagrams in %.1f s (%u batches unanswered), %u connections in %.1f s; resident %ld KiB after "
                 "the first %u datagrams, %ld KiB after all, peak %ld KiB\n",
                 datagrams, t1 - t0, lostSyncs, connections, t2 - t1, rssWarm, warm, rss, peak);
    const double ratio = rssWarm > 0 ? static_cast<double>(rss) / rssWarm : 0;
    msgbench::PrintFigure("messaging_flood_rss_kib", static_cast<double>(rss), static_cast<double>(rssWarm), ratio,
                          "<=1.10", ratio <= 1.10);
    msgbench::PrintFigure("messaging_flood_peer_served", served, 1, served, "1", served);
    TCPExit();
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: flood_messaging [--datagrams N] [--connections N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        msgbench::WorkDir dir;
        if (args.size() == 2 && args[0] == "--role" && args[1] == "peer")
            return PeerRole();
        uint32_t datagrams = 1000000;
        uint32_t connections = 10000;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--datagrams" && i + 1 < args.size())
                datagrams = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
            else if (args[i] == "--connections" && i + 1 < args.size())
                connections = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
            else
                return Usage();
        }
        return Flood(datagrams, connections);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flood_messaging: %s\n", e.what());
        return 1;
    }
}
