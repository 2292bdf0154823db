/*
 * Walks the interface list from getifaddrs and returns the first IPv4 address of an interface that
 * is up and not loopback.
 */
#include "platform/LocalIp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::string FirstLocalIpv4Address() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string result;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // An entry without an address, or with an IPv6 or link-layer one, is skipped.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        // The first address that converts ends the search, so the list order decides the choice.
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            result = text;
            break;
        }
    }
    // The list is freed on every path after getifaddrs succeeds.
    freeifaddrs(list);
    return result;
}

}  // namespace platform
