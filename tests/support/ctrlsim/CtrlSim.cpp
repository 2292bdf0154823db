/*
 * Implements the Controller handle and the Simulator that owns every controller. A Controller call
 * works on its detail::Core in one of two ways. Counters, faults, the record and the model are
 * read or changed under core.mutex from the caller's thread. Anything that touches sockets runs as
 * a lambda on the core's event loop through loop.Call, and its result is copied into a local that
 * is read once Call returns. The Simulator builds every loop and core in its constructor; Start
 * opens the cores on their running loops, and Stop closes them before ending the loops.
 */
#include "tests/support/ctrlsim/CtrlSim.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "tests/support/ctrlsim/Runtime.h"

namespace ctrlsim {

using detail::Core;

namespace {

constexpr size_t kControllersPerLoop = 50;
constexpr int kMaxLoops = 4;
// Caps the anomaly lines that Summary lists, counted over all controllers together.
constexpr size_t kSummaryAnomalies = 20;

// pred is checked under core.mutex at once and again each time core.cond wakes the waiter. The
// result is pred's last value, so false means the time-out ran out with pred still false. An early
// end depends on core.cond being notified after the counted state changes.
template <typename Pred>
bool WaitFor(const Core& core, Ms timeout, Pred pred) {
    std::unique_lock<std::mutex> lock(core.mutex);
    return core.cond.wait_for(lock, timeout, pred);
}

// byCode is merged key by key, so a code that only one controller counted still appears in the
// sum.
void AddCounters(Counters& sum, const Counters& c) {
    sum.requests += c.requests;
    sum.keepAlives += c.keepAlives;
    sum.anomalies += c.anomalies;
    sum.answers += c.answers;
    sum.accepted += c.accepted;
    sum.hellos += c.hellos;
    sum.mirrors += c.mirrors;
    for (const auto& kv : c.byCode)
        sum.byCode[kv.first] += kv.second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controller

Endpoint Controller::Self() const { return m_core.self; }

ModelRef Controller::Model() { return ModelRef(m_core.mutex, m_core.model); }

void Controller::SetUnanswered(uint16_t code, bool on) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    if (on)
        m_core.faults.unanswered.insert(code);
    else
        m_core.faults.unanswered.erase(code);
}

void Controller::SetStatus(uint16_t code, int32_t status) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    if (status == 0)
        m_core.faults.status.erase(code);
    else
        m_core.faults.status[code] = status;
}

void Controller::SetShortAnswer(uint16_t code, uint16_t length) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    if (length == 0)
        m_core.faults.shortLen.erase(code);
    else
        m_core.faults.shortLen[code] = std::max<uint16_t>(length, kFrameHead);
}

void Controller::SetHello(HelloMode mode, uint16_t result) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_core.faults.hello = mode;
    m_core.faults.helloResult = result;
}

void Controller::SetAnswerDelay(Ms delay) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    // Stored as a nanosecond count: a 250 ms delay becomes 250000000.
    m_core.faults.delayNs = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
}

void Controller::ResetLinkAfter(uint32_t requests) {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_core.faults.resetAfter = requests;
    // Zeroing seen makes the count start at this call: ResetLinkAfter(3) acts on the third request
    // after it, whatever came before.
    m_core.faults.seen = 0;
}

void Controller::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    // Replaces the whole fault set with its defaults, so hello mode, delay and a pending link
    // reset go back too, not only the per-code faults.
    m_core.faults = detail::Faults();
}

std::vector<Endpoint> Controller::Links() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    // Returns a copy taken under the lock, so the caller can iterate while connections come and
    // go.
    return m_core.linkKeys;
}

bool Controller::WaitLinks(size_t n, Ms timeout) const {
    return WaitFor(m_core, timeout, [&] { return m_core.linkKeys.size() >= n; });
}

size_t Controller::DropLinks() {
    size_t dropped = 0;
    // The drop runs on the loop that owns the sockets; dropped is filled there and read after Call
    // returns.
    m_core.loop.Call([&] { dropped = m_core.DropLinks(); });
    return dropped;
}

void Controller::Stop() {
    m_core.loop.Call([&] { m_core.Close(); });
}

bool Controller::Restart(std::string* error) {
    bool ok = false;
    // Close and Open run in one loop call, so no frame of this controller is handled between them;
    // Open's failure text goes to error.
    m_core.loop.Call([&] {
        m_core.Close();
        ok = m_core.Open(error);
    });
    return ok;
}

bool Controller::Running() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_core.running;
}

size_t Controller::Send(Bytes message) {
    size_t reached = 0;
    m_core.loop.Call([&] { reached = m_core.SendToLinks(message); });
    return reached;
}

size_t Controller::SendFrame(const Bytes& frame) {
    // kMsgHead header bytes come first, then the frame; the header's length field holds the
    // frame's size alone.
    Bytes message(kMsgHead + frame.size());
    PutMessageHead(message.data(), frame.size());
    std::copy(frame.begin(), frame.end(), message.begin() + kMsgHead);
    return Send(std::move(message));
}

size_t Controller::SendRaw(const Bytes& bytes) { return Send(bytes); }

size_t Controller::UploadAlarms(const std::vector<Alarm>& alarms) { return SendFrame(AlarmFrame(alarms)); }

size_t Controller::UploadEvent(uint16_t source, uint16_t event, const Bytes& payload) {
    return SendFrame(EventFrame(source, event, payload));
}

size_t Controller::UploadSamples(uint32_t m, const std::vector<SampleDescriptor>& descriptors, int32_t base) {
    const Bytes frame = SampleFrame(m, descriptors, base);
    // SampleFrame returns an empty frame when the samples would not fit kMaxBody; then nothing is
    // sent and 0 connections count as reached.
    return frame.empty() ? 0 : SendFrame(frame);
}

std::vector<RecordedFrame> Controller::Record() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_core.record.Frames();
}

std::vector<RecordedFrame> Controller::Record(uint16_t code) const {
    // The copy is filtered after Record() has released the lock, so the lock is not held while
    // frames are removed.
    std::vector<RecordedFrame> frames = Record();
    frames.erase(std::remove_if(frames.begin(), frames.end(), [&](const RecordedFrame& f) { return f.code != code; }),
                 frames.end());
    return frames;
}

void Controller::ClearRecord() {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    m_core.record.Clear();
}

std::vector<Anomaly> Controller::Anomalies() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return std::vector<Anomaly>(m_core.anomalies.begin(), m_core.anomalies.end());
}

uint64_t Controller::AnomalyCount() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_core.counters.anomalies;
}

Counters Controller::Count() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_core.counters;
}

uint64_t Controller::Requests(uint16_t code) const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    // find rather than operator[], so asking about a code never seen returns 0 without adding it
    // to the map.
    const auto it = m_core.counters.byCode.find(code);
    return it == m_core.counters.byCode.end() ? 0 : it->second;
}

uint64_t Controller::KeepAlives() const {
    std::lock_guard<std::mutex> lock(m_core.mutex);
    return m_core.counters.keepAlives;
}

bool Controller::WaitRequests(uint16_t code, uint64_t n, Ms timeout) const {
    return WaitFor(m_core, timeout, [&] {
        const auto it = m_core.counters.byCode.find(code);
        return it != m_core.counters.byCode.end() && it->second >= n;
    });
}

bool Controller::WaitKeepAlives(uint64_t n, Ms timeout) const {
    return WaitFor(m_core, timeout, [&] { return m_core.counters.keepAlives >= n; });
}

bool Controller::WaitAnomalies(uint64_t n, Ms timeout) const {
    return WaitFor(m_core, timeout, [&] { return m_core.counters.anomalies >= n; });
}

// ---------------------------------------------------------------------------------------------
// Simulator

Simulator::Simulator(const Options& options) : m_options(options) {
    // The sum is computed in int after uint16_t promotion, so it cannot wrap: firstPort 65535 with
    // count 2 gives 65536 and throws.
    if (options.count < 1 || options.firstPort == 0 || options.firstPort + options.count - 1 > 65535)
        throw std::invalid_argument("ctrlsim: the ports must lie in 1..65535");
    if (options.channels < 0 || options.channels > kMaxChannels)
        throw std::invalid_argument("ctrlsim: a controller has 0 to 4 channels");
    const size_t count = static_cast<size_t>(options.count);
    // Without threads, one loop per 50 controllers, rounded up and capped at 4: 120 controllers
    // give (120 + 49) / 50 = 3 loops, 500 give 4.
    size_t loops = options.threads > 0 ? static_cast<size_t>(options.threads)
                                       : std::min<size_t>((count + kControllersPerLoop - 1) / kControllersPerLoop, kMaxLoops);
    // More loops than controllers would leave loops idle: threads 8 with count 3 gives 3 loops.
    loops = std::min(loops, count);
    for (size_t i = 0; i < loops; ++i)
        m_loops.push_back(std::make_unique<detail::Loop>());
    for (size_t i = 0; i < count; ++i) {
        // Cores go to loops round-robin: with 3 loops, core 4 is served by loop 1. The port cast
        // cannot wrap because the range was checked above.
        m_cores.push_back(std::make_unique<Core>(options, static_cast<uint16_t>(options.firstPort + i), *m_loops[i % loops]));
        // The Controller constructor is private with Simulator as friend, so std::make_unique
        // cannot reach it and plain new is used.
        m_controllers.push_back(std::unique_ptr<Controller>(new Controller(*m_cores.back())));
    }
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string* error) {
    std::lock_guard<std::mutex> lock(m_startMutex);
    // A second Start while running succeeds at once without reopening anything.
    if (m_started)
        return true;
    // Loops start before any core opens, because Open runs on the core's loop through Call.
    for (auto& loop : m_loops)
        loop->Start();
    bool ok = true;
    // Opening stops at the first core that fails; error then holds that core's reason.
    for (auto& core : m_cores) {
        core->loop.Call([&] { ok = core->Open(error); });
        if (!ok)
            break;
    }
    m_started = true;
    if (ok)
        return true;
    // On failure every core is closed, opened or not, before the loops stop, since Close too runs
    // on the loops.
    for (auto& core : m_cores)
        core->loop.Call([&] { core->Close(); });
    for (auto& loop : m_loops)
        loop->Stop();
    m_started = false;
    return false;
}

void Simulator::Stop() {
    std::lock_guard<std::mutex> lock(m_startMutex);
    // Stopping twice, or before a successful Start, does nothing; the destructor relies on this.
    if (!m_started)
        return;
    // Cores close on their loops first; stopping the loops before would leave no thread to run
    // Close.
    for (auto& core : m_cores)
        core->loop.Call([&] { core->Close(); });
    for (auto& loop : m_loops)
        loop->Stop();
    m_started = false;
}

Counters Simulator::Totals() const {
    Counters sum;
    // Each Count takes one controller's lock at a time, so while traffic flows the totals are not
    // one snapshot across controllers.
    for (const auto& c : m_controllers)
        AddCounters(sum, c->Count());
    return sum;
}

std::string Simulator::Summary() const {
    const Counters sum = Totals();
    std::ostringstream out;
    out << "requests: " << sum.requests << "\n";
    for (const auto& kv : sum.byCode)
        out << "  code " << kv.first << ": " << kv.second << "\n";
    out << "keep-alives: " << sum.keepAlives << "\n";
    out << "anomalies: " << sum.anomalies << "\n";
    // Lines are taken in controller order: with 25 anomalies on the first controller, 20 are
    // listed and the other 5 counted below.
    size_t listed = 0;
    for (const auto& c : m_controllers)
        for (const Anomaly& a : c->Anomalies())
            if (listed < kSummaryAnomalies) {
                out << "  " << c->Self().Text() << " code " << a.code << ": " << a.what << "\n";
                ++listed;
            }
    // The comparison also covers listed exceeding sum.anomalies, which can happen when anomalies
    // arrive between Totals and the listing, and keeps the unsigned difference from wrapping. The
    // remainder includes anomalies a controller no longer holds, since each keeps only its newest.
    if (sum.anomalies > listed)
        out << "  ... and " << (sum.anomalies - listed) << " more\n";
    return out.str();
}

}  // namespace ctrlsim
