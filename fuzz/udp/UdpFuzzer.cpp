// The control datagrams of the endpoint (HELLO, HELLO ACK, GET MIRROR ID, GET MIRROR ID ACK and
// anything else of at most 64 bytes, the longest datagram the endpoint takes in), as its UDP
// receiver dispatches them, interleaved with the start of outgoing set-ups that make it wait for
// a GET MIRROR ID ACK from a given peer.
//
// Input: records of a u8 operation, a sender (u8 host, u16 port: 127.0.0.host), and for a
// datagram a u8 length and that many bytes. Operation bit 0 clear: a datagram from the sender;
// set: a set-up towards the sender, which records the peer asked and then fails, as the endpoint
// has no UDP socket. No network object here owns a socket that could send: answers to datagrams
// fail unsent, so nothing leaves the process.
#include "net/CommNet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Wire.h"

namespace {

constexpr size_t kLongestDatagram = 64;

uint32_t LoopbackIp(uint8_t host) {
    const uint8_t octets[4] = {127, 0, 0, host};
    uint32_t ip;
    std::memcpy(&ip, octets, sizeof ip);
    return ip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fresh per input: the hello map and the awaited acknowledgement start empty each time.
    CCommNet net;
    size_t at = 0;
    while (size - at >= 4) {
        const uint8_t op = data[at];
        const uint32_t ip = LoopbackIp(data[at + 1]);
        const uint16_t port = wire::GetU16(data + at + 2);
        at += 4;
        if (op & 1) {
            if (net.Connect(ip, port) != CCommNet::kNoSocket)
                __builtin_trap();
            continue;
        }
        if (at >= size)
            break;
        const size_t len = std::min<size_t>({data[at], size - at - 1, kLongestDatagram});
        ++at;
        // The receiver's buffer holds exactly what arrived.
        uint8_t* datagram = new uint8_t[len];
        std::memcpy(datagram, data + at, len);
        net.OnUdpMsg(datagram, len, ip, port);
        delete[] datagram;
        at += len;
    }
    return 0;
}
