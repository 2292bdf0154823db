/*
 * Reads the steady clock in whole seconds, shares one instance of that clock, and sets the calling
 * thread's timer slack through prctl.
 */
#include "platform/Clock.h"

#include <sys/prctl.h>

#include <chrono>

namespace platform {

uint64_t SteadySecondsClock::Now() const {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

const SecondsClock& DefaultSecondsClock() {
    static const SteadySecondsClock clock;
    return clock;
}

void SetTimerSlack(std::chrono::microseconds slack) {
    // Zero or negative slack becomes 1 ns, because prctl treats 0 as a request to restore the
    // default slack.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slack).count();
    // Failure leaves the default slack, which only costs wake-ups.
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(ns > 0 ? ns : 1), 0, 0, 0);
}

}  // namespace platform
