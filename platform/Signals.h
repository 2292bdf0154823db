#pragma once
// Process-wide signal dispositions of the server.
namespace platform {

// A write to a connection whose peer has gone reports EPIPE to the writer instead of ending the
// process.
void IgnoreBrokenPipe();

// SIGINT and SIGTERM as events on a descriptor, read by the thread that runs the user interface,
// instead of ending the process. Made first thing in main(): the signals are blocked in the
// calling thread, and every thread started afterwards inherits that, so no other thread takes
// them. One object per process; they stay blocked after it is gone.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a stop signal is pending; -1 when none could be made.
    int Fd() const { return m_fd; }
    // Takes every pending stop signal; true when there was one.
    bool Take();

private:
    int m_fd = -1;
};

}  // namespace platform
