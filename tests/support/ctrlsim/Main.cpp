// ctrlsim --ip A --port P [--count N] [--channels C] [--axes MASK] [--log]
//
// Runs N simulated controllers on ports P .. P+N-1 of address A, prints "ready" once every one
// listens, and serves until SIGTERM or SIGINT; then prints a summary (requests by code,
// keep-alives, anomalies) and exits 0. --log prints one line per received request. Bad arguments
// give a usage line on standard error and exit status 2; an endpoint that cannot listen, 1.
#include <arpa/inet.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/ctrlsim/CtrlSim.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ctrlsim --ip A --port P [--count N] [--channels C] [--axes MASK] [--log]\n");
    return 2;
}

// The whole text as a number within [min, max]; base 0 takes 0x for hexadecimal.
bool Number(const char* text, unsigned long min, unsigned long max, int base, unsigned long* out) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, base);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ctrlsim::Options options;
    options.recordBytes = 0;  // nothing reads the record here
    bool haveIp = false;
    bool havePort = false;
    bool log = false;
    unsigned long v = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--log") {
            log = true;
            continue;
        }
        if (value == nullptr)
            return Usage();
        ++i;
        if (arg == "--ip") {
            in_addr addr{};
            if (inet_pton(AF_INET, value, &addr) != 1)
                return Usage();
            options.ip = value;
            haveIp = true;
        } else if (arg == "--port" && Number(value, 1, 65535, 10, &v)) {
            options.firstPort = static_cast<uint16_t>(v);
            havePort = true;
        } else if (arg == "--count" && Number(value, 1, 65535, 10, &v)) {
            options.count = static_cast<int>(v);
        } else if (arg == "--channels" && Number(value, 0, ctrlsim::kMaxChannels, 10, &v)) {
            options.channels = static_cast<int>(v);
        } else if (arg == "--axes" && Number(value, 0, 0xFFFFFFFFul, 0, &v)) {
            options.axisMask = static_cast<uint32_t>(v);
        } else {
            return Usage();
        }
    }
    if (!haveIp || !havePort || options.firstPort + options.count - 1 > 65535)
        return Usage();
    if (log) {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        options.log = stdout;
    }

    // Blocked before any thread exists, so that only the main thread takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ctrlsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "ctrlsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    sim.Stop();
    std::fputs(sim.Summary().c_str(), stdout);
    std::fflush(stdout);
    return 0;
}
