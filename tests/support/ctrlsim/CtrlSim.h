#pragma once
// ctrlsim: simulated CNC controllers for end-to-end tests, benchmarks and demonstrations.
//
// A Simulator runs `count` controllers on ports firstPort .. firstPort + count - 1 of one IPv4
// address. Each controller listens with TCP and UDP on its address and port and speaks the
// controller side of the messaging protocol: it answers GET MIRROR ID with the sender's own
// address and port, answers HELLO with result 0 and remembers the announced NetId, keys each
// accepted connection by the NetId of the HELLO that came from the connection's address and port
// (a new connection with the same key replaces the old one), cuts the stream into frames, counts
// keep-alives without answering them, and answers every request on the connection it came on:
// polls and subscriptions from its Model (Model.h documents every default value), writes applied
// to the model and echoed with result 0. It uploads alarms, events and sampled data on demand,
// records what it receives, notes every frame that no layout allows as an anomaly, and injects
// faults on request.
//
// Threads: a few event-loop threads serve every socket of every controller; answers are built
// into per-connection buffers that are reused, so answering costs no allocation per frame.
// Every method of Simulator and Controller may be called from any thread while it runs.
//
// Typical use:
//   ctrlsim::Simulator sim({"127.0.9.1", 10001, 3});   // three controllers, ports 10001-10003
//   ASSERT_TRUE(sim.Start());
//   sim[0].Model()->SetRegister(2, 10, 0x1234);       // F register 10 of the first controller
//   ... let the server connect and poll ...
//   EXPECT_TRUE(sim[0].WaitRequests(31, 1, std::chrono::seconds(5)));
//   sim[0].SetStatus(2, 7);                            // register answers now carry status 7
//   sim[0].UploadEvent(0, ctrlsim::kEvAllTools);
//   sim[0].DropLinks();
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/ctrlsim/FrameLog.h"
#include "tests/support/ctrlsim/Layouts.h"
#include "tests/support/ctrlsim/Model.h"

namespace ctrlsim {

namespace detail {
class Core;
class Loop;
}  // namespace detail

using Ms = std::chrono::milliseconds;

struct Options {
    std::string ip = "127.0.0.1";
    uint16_t firstPort = 10001;
    int count = 1;
    int channels = 1;             // 0 to 4
    uint32_t axisMask = 0x7;
    int threads = 0;              // event loops; 0: one per 50 controllers, at most 4
    size_t recordBytes = 256 * 1024;  // per controller; 0 records nothing
    FILE* log = nullptr;          // when set, one line per received request
};

struct Endpoint {
    std::string ip;
    uint16_t port = 0;
    bool operator==(const Endpoint& o) const { return ip == o.ip && port == o.port; }
    std::string Text() const { return ip + ":" + std::to_string(port); }
};

// Something the server sent that no layout allows.
struct Anomaly {
    int64_t timeNs = 0;
    uint16_t code = 0;  // message code of the frame, 0 where there is none
    std::string what;
};

struct Counters {
    uint64_t requests = 0;    // request frames (type 1), well-formed or not
    uint64_t keepAlives = 0;  // keep-alive frames (type 4)
    uint64_t anomalies = 0;
    uint64_t answers = 0;     // answer and echo frames sent
    uint64_t accepted = 0;    // connections accepted
    uint64_t hellos = 0;      // HELLO datagrams received
    uint64_t mirrors = 0;     // GET MIRROR ID datagrams received
    std::map<uint16_t, uint64_t> byCode;  // requests by message code
};

enum class HelloMode {
    Answer,  // result 0, NetId remembered
    Refuse,  // answered with a non-zero result, NetId not remembered
    Ignore,  // no answer
};

// The model of one controller, locked for as long as this object lives. Keep it for one
// statement or a short block: other calls on the same controller wait for it.
class ModelRef {
public:
    ModelRef(std::mutex& mutex, Model& model) : m_lock(mutex), m_model(&model) {}
    Model* operator->() const { return m_model; }
    Model& operator*() const { return *m_model; }

private:
    std::unique_lock<std::mutex> m_lock;
    Model* m_model;
};

// One simulated controller, owned by its Simulator and valid as long as it.
class Controller {
public:
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    Endpoint Self() const;
    ModelRef Model();

    // Faults, each in force until changed or ClearFaults.
    // A request of this code gets no answer.
    void SetUnanswered(uint16_t code, bool on = true);
    // The status, flag or result word of this code's answers (Layouts.h: CodeInfo::statusAt)
    // carries status; 0 restores normal answers.
    void SetStatus(uint16_t code, int32_t status);
    // Answers of this code are cut to length bytes (at least 16; the length fields say so);
    // 0 restores whole answers.
    void SetShortAnswer(uint16_t code, uint16_t length);
    void SetHello(HelloMode mode, uint16_t result = 1);
    // Every answer waits this long before it is sent; answers keep their order.
    void SetAnswerDelay(Ms delay);
    // The connection of the n-th request from now is reset instead of answering it (once).
    void ResetLinkAfter(uint32_t requests);
    void ClearFaults();

    // Connections, by the key they were accepted under (the server's address and listening port).
    std::vector<Endpoint> Links() const;
    bool WaitLinks(size_t n, Ms timeout) const;
    // Resets every connection now; returns how many there were.
    size_t DropLinks();
    // Closes the listener, the UDP socket and every connection; Restart listens again on the same
    // address and port.
    void Stop();
    bool Restart(std::string* error = nullptr);
    bool Running() const;

    // Uploads and raw stream bytes, sent on every connection; each returns the connections reached.
    size_t UploadAlarms(const std::vector<Alarm>& alarms);
    size_t UploadEvent(uint16_t source, uint16_t event, const Bytes& payload = {});
    size_t UploadSamples(uint32_t m, const std::vector<SampleDescriptor>& descriptors, int32_t base = 0);
    // One controller frame in a messaging header.
    size_t SendFrame(const Bytes& frame);
    // Bytes as they are (see GarbageBytes, OversizedHeader).
    size_t SendRaw(const Bytes& bytes);

    // Received frames other than keep-alives, oldest first (bounded: see Options::recordBytes).
    std::vector<RecordedFrame> Record() const;
    std::vector<RecordedFrame> Record(uint16_t code) const;
    void ClearRecord();
    // The newest 1000 anomalies, oldest first; AnomalyCount counts all of them.
    std::vector<Anomaly> Anomalies() const;
    uint64_t AnomalyCount() const;
    Counters Count() const;
    uint64_t Requests(uint16_t code) const;
    uint64_t KeepAlives() const;

    // Each waits until the count reaches n; false after the time-out.
    bool WaitRequests(uint16_t code, uint64_t n, Ms timeout) const;
    bool WaitKeepAlives(uint64_t n, Ms timeout) const;
    bool WaitAnomalies(uint64_t n, Ms timeout) const;

private:
    friend class Simulator;
    explicit Controller(detail::Core& core) : m_core(core) {}
    size_t Send(Bytes message);

    detail::Core& m_core;
};

class Simulator {
public:
    explicit Simulator(const Options& options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens every endpoint; false (with the reason) when one cannot listen, and then nothing runs.
    bool Start(std::string* error = nullptr);
    // Closes everything and ends the threads; also done by the destructor.
    void Stop();

    size_t Size() const { return m_controllers.size(); }
    Controller& operator[](size_t i) { return *m_controllers.at(i); }
    const Controller& operator[](size_t i) const { return *m_controllers.at(i); }

    // Counters summed over every controller, and a printable summary of them with the anomalies.
    Counters Totals() const;
    std::string Summary() const;

private:
    Options m_options;
    std::vector<std::unique_ptr<detail::Loop>> m_loops;
    std::vector<std::unique_ptr<detail::Core>> m_cores;
    std::vector<std::unique_ptr<Controller>> m_controllers;
    std::mutex m_startMutex;  // serialises Start and Stop
    bool m_started = false;
};

}  // namespace ctrlsim
