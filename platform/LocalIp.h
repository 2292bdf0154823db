#pragma once
// The address the server announces to the controllers when its configuration names none.
#include <string>

namespace platform {

// The first interface that is up, not loopback and has an IPv4 address, as dotted text; empty
// when there is none.
std::string FirstLocalIpv4Address();

}  // namespace platform
