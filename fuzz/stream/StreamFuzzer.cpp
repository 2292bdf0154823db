// The receive side of a connection: stream bytes cut into frames by the connection element and
// taken from its receive queue, checked frame by frame against a plain model of the reassembly.
//
// Input: byte 0 gives the number of cuts c (its low four bits) and how frames are taken (bit 4:
// whole, as a buffer; else split into header and body, as the receive call takes them; bit 5: into
// a body buffer of 16 bytes instead of the largest body), then c u16 read lengths (little-endian),
// then the stream. The stream is handed to the element in reads of those lengths (each at most
// what is left and what one read holds), the rest in reads as long as one read can be. After each
// read the queue is drained and compared with the model.
#include "fuzz/support/FuzzCheck.h"
#include "net/ConnElem.h"
#include "net/MsgQueue.h"
#include "net/OrvNet.h"
#include "net/RingBuffer.h"
#include "platform/Wire.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The reassembly as the connection element must do it: whole frames in stream order; a header
// announcing more than the largest body ends its read and empties the partial frame.
class Model {
public:
    void Read(const uint8_t* d, size_t n, std::vector<Bytes>& out) {
        if (n == 0)
            return;
        size_t i = 0;
        if (!m_partial.empty()) {
            if (m_partial.size() < COMM_MSG_HEAD_LEN) {
                const size_t take = std::min(COMM_MSG_HEAD_LEN - m_partial.size(), n);
                m_partial.insert(m_partial.end(), d, d + take);
                i = take;
                if (m_partial.size() < COMM_MSG_HEAD_LEN)
                    return;
            }
            const size_t len = FrameLen(m_partial.data());
            if (len > COMM_MAX_MSG_LEN) {
                m_partial.clear();
                return;
            }
            const size_t need = len - m_partial.size();
            if (n - i < need) {
                m_partial.insert(m_partial.end(), d + i, d + n);
                return;
            }
            m_partial.insert(m_partial.end(), d + i, d + i + need);
            i += need;
            out.push_back(m_partial);
            m_partial.clear();
        }
        while (n - i >= COMM_MSG_HEAD_LEN) {
            const size_t len = FrameLen(d + i);
            if (len > COMM_MAX_MSG_LEN) {
                m_partial.clear();
                return;
            }
            if (n - i < len)
                break;
            out.emplace_back(d + i, d + i + len);
            i += len;
        }
        m_partial.assign(d + i, d + n);
    }

    size_t PartialLen() const { return m_partial.size(); }

private:
    static size_t FrameLen(const uint8_t* head) { return size_t{wire::GetU16(head + 8)} + COMM_MSG_HEAD_LEN; }

    Bytes m_partial;
};

CConnElem& Elem() {
    // Built once: its queue alone is four megabytes.
    static CConnElem* elem = new CConnElem;
    return *elem;
}

struct Taking {
    bool whole;
    uint32_t bodyCap;
};

// One queued frame, taken as the input asked, must be the model's next.
void TakeOne(CMsgQueue* queue, const Taking& taking, const Bytes& expected) {
    static uint8_t* buffer = new uint8_t[COMM_MAX_MSG_LEN];
    if (taking.whole) {
        uint32_t len = COMM_MAX_MSG_LEN;
        CHECK(queue->ReadMessage(buffer, &len, 0) == COMM_OK);
        CHECK(len == expected.size() && std::memcmp(buffer, expected.data(), len) == 0);
        return;
    }
    uint8_t head[COMM_MSG_HEAD_LEN];
    uint32_t frameLen = 0;
    CHECK(queue->ReadFrame(head, buffer, taking.bodyCap, &frameLen, 0, queue->Generation()) == COMM_OK);
    CHECK(frameLen == expected.size() && std::memcmp(head, expected.data(), COMM_MSG_HEAD_LEN) == 0);
    const size_t body = std::min<size_t>(frameLen - COMM_MSG_HEAD_LEN, taking.bodyCap);
    CHECK(std::memcmp(buffer, expected.data() + COMM_MSG_HEAD_LEN, body) == 0);
}

void ReadAndCompare(CConnElem& elem, Model& model, const Taking& taking, const uint8_t* d, size_t n) {
    std::memcpy(elem.GetRecvBuffer(), d, n);
    elem.ParseRecvData(static_cast<uint32_t>(n));
    std::vector<Bytes> expected;
    model.Read(d, n, expected);

    CMsgQueue* queue = elem.GetRecvQueue();
    size_t got = 0;
    while (!queue->GetRing()->IsEmpty()) {
        CHECK(got < expected.size());
        TakeOne(queue, taking, expected[got]);
        ++got;
    }
    CHECK(got == expected.size());
    CHECK(elem.GetPartialLen() == model.PartialLen());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t cuts = data[0] & 0x0F;
    const Taking taking{(data[0] & 0x10) != 0, (data[0] & 0x20) != 0 ? 16u : COMM_MAX_BODY_LEN};
    size_t at = 1;
    std::vector<size_t> reads;
    for (size_t k = 0; k < cuts && size - at >= 2; ++k, at += 2)
        reads.push_back(wire::GetU16(data + at));

    CConnElem& elem = Elem();
    // A connection without socket: nothing is read from or sent to the network.
    elem.Attach(0x0100007F, 10001, CConnElem::kNoSocket);
    Model model;
    size_t next = 0;
    while (at < size) {
        size_t n = size - at;
        if (next < reads.size())
            n = std::min(n, reads[next++]);
        n = std::min<size_t>(n, COMM_RECV_BUF_LEN);
        ReadAndCompare(elem, model, taking, data + at, n);
        at += n;
    }
    // Frees the key, empties the partial frame and the queue for the next input.
    elem.Reset();
    CHECK(elem.GetPartialLen() == 0);
    return 0;
}
