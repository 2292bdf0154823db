#include "zelkor/RpcServer.h"

#include "rpc/ServerGuards.h"

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/server/TServer.h>

#include <exception>
#include <utility>

using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TServerSocket;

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
    : m_socket(address.empty() ? std::make_shared<TServerSocket>(port) : std::make_shared<TServerSocket>(address, port)),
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
