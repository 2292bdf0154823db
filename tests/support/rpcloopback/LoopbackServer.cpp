#include "tests/support/rpcloopback/LoopbackServer.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TBufferedTransportFactory;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;

namespace rpcloopback {

namespace {

// Told by the server once its socket listens.
class ListeningSignal : public TServerEventHandler {
public:
    void preServe() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_listening = true;
        }
        m_changed.notify_all();
    }

    bool Wait(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_listening; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_listening = false;
};

}  // namespace

LoopbackServer::LoopbackServer(std::shared_ptr<apache::thrift::TProcessorFactory> processors,
                               std::shared_ptr<apache::thrift::transport::TTransportFactory> transports,
                               std::shared_ptr<apache::thrift::protocol::TProtocolFactory> protocols,
                               const std::string& address)
    : m_address(address) {
    if (!transports) transports = std::make_shared<TBufferedTransportFactory>();
    if (!protocols) protocols = std::make_shared<TBinaryProtocolFactory>();
    auto socket = std::make_shared<TServerSocket>(address, 0);
    m_server = std::make_shared<TThreadedServer>(processors, socket, transports, protocols);
    auto listening = std::make_shared<ListeningSignal>();
    m_server->setServerEventHandler(listening);
    m_serving = std::thread([server = m_server] { server->serve(); });
    if (!listening->Wait(5000)) {
        m_server->stop();
        m_serving.join();
        throw std::runtime_error("loopback server did not start listening");
    }
    m_port = socket->getPort();
}

LoopbackServer::~LoopbackServer() {
    m_server->stop();  // interrupts the accept and every open connection
    m_serving.join();
}

LoopbackConnection::LoopbackConnection(const LoopbackServer& server, int timeoutMs)
    : m_socket(std::make_shared<TSocket>(server.Address(), server.Port())),
      m_transport(std::make_shared<TBufferedTransport>(m_socket)),
      m_protocol(std::make_shared<TBinaryProtocol>(m_transport)) {
    m_socket->setConnTimeout(timeoutMs);
    m_socket->setSendTimeout(timeoutMs);
    m_socket->setRecvTimeout(timeoutMs);
    m_transport->open();
}

void LoopbackConnection::Close() { m_transport->close(); }

}  // namespace rpcloopback
