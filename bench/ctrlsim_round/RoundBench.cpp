// The simulator's cost of one polling round of one controller (two channels, six axes, the
// default register, variable and macro-variable ranges: 43 requests and as many answers, 18 of them
// 20032 bytes), so that load benchmarks of the server can tell that the simulator is not what
// they measure.
//   BM_BuildRound: the answers built from the model into a reused buffer.
//   BM_ServeRound: the round sent over loopback to a running simulator and every answer read back;
//                  cpu_us counts the whole process (simulator, client and their system calls).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/Wire.h"
#include "tests/support/ctrlsim/CtrlSim.h"

namespace {

using ctrlsim::Bytes;

Bytes Request(uint16_t code, std::initializer_list<int32_t> params) {
    const ctrlsim::CodeInfo* info = ctrlsim::FindCode(code);
    Bytes f(info->requestLen, 0);
    wire::PutU16(&f[0], ctrlsim::kRequest);
    wire::PutU16(&f[2], code);
    wire::PutU16(&f[4], info->requestLen);
    size_t at = ctrlsim::kFrameHead;
    for (int32_t p : params) {
        wire::PutI32(&f[at], p);
        at += 4;
    }
    return f;
}

std::vector<Bytes> Round() {
    std::vector<Bytes> round;
    for (int32_t ch = 0; ch < 2; ++ch)
        round.push_back(Request(33, {ch}));
    for (int32_t axis = 0; axis < 6; ++axis) {
        round.push_back(Request(32, {axis}));
        round.push_back(Request(16, {28, axis}));
        round.push_back(Request(16, {57, axis}));
    }
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13})
        round.push_back(Request(2, {type, 0, ctrlsim::RegisterCount(type)}));
    for (const auto& b : std::vector<std::array<int32_t, 3>>{{0, 0, 3200}, {1, 0, 5000}, {1, 5000, 3000}, {2, 0, 5000}, {2, 5000, 5000}})
        round.push_back(Request(6, {b[0], b[1], b[2]}));
    for (const auto& b : std::vector<std::array<int32_t, 2>>{{500, 500}, {50000, 1600}, {51600, 1600}, {53200, 1600}, {54800, 200}})
        round.push_back(Request(54, {b[0], b[1]}));
    return round;
}

// Answers into one buffer that keeps its storage from round to round.
class BufferSink : public ctrlsim::FrameSink {
public:
    uint8_t* Begin(uint16_t cmd, size_t len) override {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + ctrlsim::kMsgHead + len);
        uint8_t* frame = &m_bytes[at + ctrlsim::kMsgHead];
        ctrlsim::PutAnswerHead(frame, cmd, len);
        return frame;
    }
    void End() override { ++m_frames; }
    void Clear() {
        m_bytes.clear();
        m_frames = 0;
    }
    size_t Bytes() const { return m_bytes.size(); }
    size_t Frames() const { return m_frames; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_frames = 0;
};

void BM_BuildRound(benchmark::State& state) {
    ctrlsim::Model model(2, 0x3F);
    const std::vector<Bytes> round = Round();
    BufferSink sink;
    for (auto _ : state) {
        sink.Clear();
        for (const Bytes& r : round)
            ctrlsim::Respond(model, *ctrlsim::FindCode(wire::GetU16(&r[2])), r.data(), sink, nullptr);
        benchmark::DoNotOptimize(sink.Bytes());
    }
    state.counters["answers"] = static_cast<double>(sink.Frames());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sink.Bytes()));
}
BENCHMARK(BM_BuildRound);

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_ServeRound(benchmark::State& state) {
    ctrlsim::Options options;
    options.ip = "127.32.0.1";
    options.firstPort = 10001;
    options.channels = 2;
    options.axisMask = 0x3F;
    options.recordBytes = 0;
    ctrlsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The round as one stream of messages, and the answer bytes it brings back.
    const std::vector<Bytes> round = Round();
    Bytes stream;
    for (const Bytes& r : round) {
        uint8_t head[ctrlsim::kMsgHead];
        ctrlsim::PutMessageHead(head, r.size());
        stream.insert(stream.end(), head, head + sizeof head);
        stream.insert(stream.end(), r.begin(), r.end());
    }
    BufferSink sink;
    ctrlsim::Model model(2, 0x3F);
    for (const Bytes& r : round)
        ctrlsim::Respond(model, *ctrlsim::FindCode(wire::GetU16(&r[2])), r.data(), sink, nullptr);
    const size_t expected = sink.Bytes();

    // A plain connection without the handshake: the simulator notes it once and serves it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(options.firstPort);
    inet_pton(AF_INET, options.ip.c_str(), &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        state.SkipWithError("connect failed");
        close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<uint8_t> in(1 << 20);
    const double cpu0 = CpuSeconds();
    for (auto _ : state) {
        if (send(fd, stream.data(), stream.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(stream.size())) {
            state.SkipWithError("send failed");
            break;
        }
        size_t got = 0;
        while (got < expected) {
            const ssize_t n = recv(fd, in.data(), in.size(), 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != expected) {
            state.SkipWithError("answers missing");
            break;
        }
    }
    state.counters["cpu_us"] = benchmark::Counter((CpuSeconds() - cpu0) * 1e6 / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * expected));
    close(fd);
}
BENCHMARK(BM_ServeRound)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
