#pragma once
// A handler factory that counts the handlers it hands out and gets back, whose handlers can
// hold a ping for a while (a long call), and a loopback client of the service.
#include "rpc/OrvRpcService.h"
#include "tests/support/rpcfake/RecordingHandler.h"
#include "tests/support/rpcloopback/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

class CountingFactory : public OrvRpc::OrvRpcServiceIfFactory {
public:
    class Handler : public rpcfake::RecordingHandler {
    public:
        explicit Handler(CountingFactory& factory) : m_factory(factory) {}
        void ping() override {
            ++m_factory.pingsEntered;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_factory.pingDelayMs.load()));
            ++m_factory.pingsFinished;
        }

    private:
        CountingFactory& m_factory;
    };

    OrvRpc::OrvRpcServiceIf* getHandler(const apache::thrift::TConnectionInfo&) override {
        ++made;
        ++live;
        return new Handler(*this);
    }
    void releaseHandler(OrvRpc::OrvRpcServiceIf* handler) override {
        --live;
        delete handler;
    }

    // Spins up to timeoutMs for pred.
    template <class Pred>
    static bool WaitFor(Pred pred, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::atomic<int> made{0};
    std::atomic<int> live{0};
    std::atomic<int> pingDelayMs{0};
    std::atomic<int> pingsEntered{0};
    std::atomic<int> pingsFinished{0};
};

// A connected client of the service on address:port.
struct ServiceClient {
    ServiceClient(const std::string& address, int port, int timeoutMs = 5000)
        : connection(address, port, timeoutMs), client(connection.Protocol()) {}
    rpcloopback::LoopbackConnection connection;
    OrvRpc::OrvRpcServiceClient client;
};

// True when a TCP connection to address:port is accepted.
inline bool Accepts(const std::string& address, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    close(fd);
    return accepted;
}

// A socket listening on address and an ephemeral port, holding that port for the test.
class PortHolder {
public:
    explicit PortHolder(const std::string& address) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        listen(m_fd, 4);
        socklen_t length = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~PortHolder() { close(m_fd); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};
