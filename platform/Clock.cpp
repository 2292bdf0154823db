#include "platform/Clock.h"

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

}  // namespace platform
