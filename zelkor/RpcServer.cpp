#include "zelkor/RpcServer.h"

#include "rpc/ServerGuards.h"

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <exception>
#include <unordered_set>
#include <utility>

using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;

// The listening socket, which keeps track of the sockets it accepted. Thrift's stop only
// interrupts connection threads that wait to read, so a thread blocked sending to a client that
// no longer reads would hold the server's end for ever; StopClients shuts such sockets down, and
// bounds the sends that come later, so that a reply under way still reaches a client that reads.
class RpcServer::ListeningSocket : public TServerSocket {
public:
    using TServerSocket::TServerSocket;

    // Shuts down every accepted socket that is sending now; every later send is bounded by
    // kStoppedSendWait. Idempotent.
    void StopClients();

private:
    class ClientSocket;
    // Shared with the accepted sockets, which may outlive the listening one.
    struct Clients {
        std::mutex mutex;  // guards open, and keeps a listed socket's descriptor open while held
        std::unordered_set<ClientSocket*> open;
        std::atomic<bool> stopped{false};  // set once, under mutex
    };

    std::shared_ptr<TSocket> createSocket(THRIFT_SOCKET fd) override;

    std::shared_ptr<Clients> m_clients = std::make_shared<Clients>();
};

class RpcServer::ListeningSocket::ClientSocket : public TSocket {
public:
    ClientSocket(THRIFT_SOCKET fd, std::shared_ptr<THRIFT_SOCKET> interruptListener, std::shared_ptr<Clients> clients)
        : TSocket(fd, std::move(interruptListener)), m_clients(std::move(clients)) {
        std::lock_guard<std::mutex> lock(m_clients->mutex);
        m_clients->open.insert(this);
        if (m_clients->stopped)
            ::shutdown(fd, SHUT_RDWR);  // accepted while the server stopped: ends at once
    }
    ~ClientSocket() override { close(); }

    void close() override {
        {
            std::lock_guard<std::mutex> lock(m_clients->mutex);
            m_clients->open.erase(this);
        }
        TSocket::close();
    }

    void write(const uint8_t* buf, uint32_t len) override {
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            m_sending = true;
            if (m_clients->stopped && !m_sendBounded) {
                const timeval wait{kStoppedSendWait.count() / 1000, kStoppedSendWait.count() % 1000 * 1000};
                setsockopt(getSocketFD(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
                m_sendBounded = true;
            }
        }
        struct Sent {
            ClientSocket& self;
            ~Sent() {
                std::lock_guard<std::mutex> lock(self.m_sendMutex);
                self.m_sending = false;
            }
        } sent{*this};
        TSocket::write(buf, len);
    }

    // Under the clients' mutex, after stopped was set: a send that begins later sees it.
    void ShutdownIfSending() {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (m_sending)
            ::shutdown(getSocketFD(), SHUT_RDWR);
    }

private:
    const std::shared_ptr<Clients> m_clients;
    std::mutex m_sendMutex;  // guards m_sending and m_sendBounded
    bool m_sending = false;
    bool m_sendBounded = false;
};

void RpcServer::ListeningSocket::StopClients() {
    std::lock_guard<std::mutex> lock(m_clients->mutex);
    m_clients->stopped = true;
    for (ClientSocket* client : m_clients->open)
        client->ShutdownIfSending();
}

std::shared_ptr<TSocket> RpcServer::ListeningSocket::createSocket(THRIFT_SOCKET fd) {
    return std::make_shared<ClientSocket>(fd, interruptableChildren_ ? pChildInterruptSockReader_ : nullptr, m_clients);
}

// Told by the server on its own thread once its socket listens: a stop that came before the
// socket existed could not reach it and is passed on now.
class RpcServer::ListenSignal : public TServerEventHandler {
public:
    explicit ListenSignal(RpcServer& owner) : m_owner(owner) {}
    void preServe() override { m_owner.OnListening(); }

private:
    RpcServer& m_owner;
};

RpcServer::RpcServer(std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> handlers, int port, const std::string& address)
    : m_socket(address.empty() ? std::make_shared<ListeningSocket>(port) : std::make_shared<ListeningSocket>(address, port)),
      m_port(port) {
    auto processors = std::make_shared<GuardedProcessorFactory>(
        std::make_shared<OrvRpc::OrvRpcServiceProcessorFactory>(std::move(handlers)));
    // Joinable connection threads: serve() joins them before it returns.
    m_server = std::make_shared<TThreadedServer>(processors, m_socket, std::make_shared<PerMessageBufferedTransportFactory>(),
                                                 std::make_shared<ServerProtocolFactory>(),
                                                 std::make_shared<ThreadFactory>(/*detached=*/false));
    m_server->setConcurrentClientLimit(kMaxClients);
    m_server->setServerEventHandler(std::make_shared<ListenSignal>(*this));
}

RpcServer::~RpcServer() {
    bool serving = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        serving = m_serveEntered && !m_ended;
    }
    if (serving)
        AwaitEnd();
}

void RpcServer::Serve(const FailureReport& onFailure) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serveEntered = true;
        if (m_stopRequested) {
            m_ended = true;
            m_changed.notify_all();
            return;
        }
    }
    std::string failure;
    try {
        m_server->serve();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopRequested)
            failure = "the server stopped accepting connections";
    }
    if (!failure.empty() && onFailure)
        onFailure(failure);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listening = false;
    m_ended = true;
    m_changed.notify_all();  // under the lock: the waiter may destroy this object once it runs
}

void RpcServer::OnListening() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listening = true;
    m_port = m_socket->getPort();
    if (m_stopRequested)
        m_server->stop();
    m_changed.notify_all();
}

void RpcServer::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopRequested = true;
    if (m_listening && !m_ended)
        m_server->stop();
    m_socket->StopClients();
}

void RpcServer::AwaitEnd() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ended) {
        lock.unlock();
        Stop();
        lock.lock();
        m_changed.wait_for(lock, kStopRepeat, [this] { return m_ended; });
    }
}

bool RpcServer::WaitListening(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_listening || m_ended; });
    return m_listening;
}

int RpcServer::Port() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}
