#pragma once
// The network side for the fuzz targets: the machine layer over the messaging stand-in, its
// machines' threads set to sleep for hours, so that frames and calls are handled on the fuzzer's
// thread alone.
#include <cstdint>

namespace fuzznet {

// The address of the machine that Start connects.
extern const char* const kIp;
constexpr uint16_t kPort = 10001;

enum class Link {
    Down,  // the machine never counts as connected: its queued writes stay queued
    Up,    // its link is up and it counts as connected: its writes are sent as they are queued
};

// Starts the network side with the default configuration and connects the client to a machine at
// kIp:kPort whose caches exist (a controller-information answer of two channels, tools 1 to 30
// delivered); its number. With Link::Up the machine's connection monitor runs every few
// milliseconds, sending its keep-alive frame. Aborts when any of it fails.
uint16_t Start(const char* client, Link link = Link::Down);
// Stops every machine and the network side.
void Stop();
// The stand-in forgets the requests and log lines recorded so far.
void Forget();

}  // namespace fuzznet
