#pragma once
// The machine's processors and the processors the threads of this process run on.
#include <cstdint>

namespace platform {

// Number of processors the system has (at least 1).
unsigned ProcessorCount();

// Binds every thread of the process, and through them the threads they start later, to the
// processors named by mask (bit n is processor n). Refused, with nothing changed, when mask is 0
// or names a processor outside the set the process was allowed when it first asked.
bool SetProcessAffinityMask(uint32_t mask);

}  // namespace platform
