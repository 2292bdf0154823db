/*
 * Runs real Thrift endpoints on a loopback address for tests. LoopbackServer starts a
 * TThreadedServer on port 0, runs serve() on its own thread and blocks until a ListeningSignal
 * reports that the socket listens; only then does it read the bound port, and its destructor stops
 * and joins. LoopbackPeer uses a bare TServerSocket in place of a server, accepts one client and
 * exchanges binary-protocol messages over a buffered transport. LoopbackConnection is the client
 * side, with every socket time-out set before it opens.
 */
#include "tests/support/rpcloopback/LoopbackServer.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TBufferTransports.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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
    // The flag is set under the mutex so a Wait that checks it cannot miss the change. The notify
    // follows once the lock is released.
    void preServe() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_listening = true;
        }
        m_changed.notify_all();
    }

    // Returns true once listening, or false after timeoutMs. The predicate also covers a preServe
    // that ran before Wait began, and any spurious wake-ups.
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
    // Port 0 lets the system choose a free port. The real port is read only after the listen
    // signal.
    auto socket = std::make_shared<TServerSocket>(address, 0);
    m_server = std::make_shared<TThreadedServer>(processors, socket, transports, protocols);
    auto listening = std::make_shared<ListeningSignal>();
    m_server->setServerEventHandler(listening);
    // The lambda holds its own shared_ptr, so the server outlives any use by the thread.
    m_serving = std::thread([server = m_server] { server->serve(); });
    // On time-out the thread must be stopped and joined before throwing. Otherwise m_serving would
    // be destroyed while still joinable, which calls std::terminate.
    if (!listening->Wait(5000)) {
        m_server->stop();
        m_serving.join();
        throw std::runtime_error("loopback server did not start listening");
    }
    m_port = socket->getPort();
}

LoopbackServer::~LoopbackServer() {
    m_server->stop();  // interrupts the accept and every open connection
    // Blocks until serve() returns after stop.
    m_serving.join();
}

LoopbackPeer::LoopbackPeer(const std::string& address)
    : m_address(address), m_listener(std::make_shared<TServerSocket>(address, 0)) {
    m_listener->listen();
    // Thrift defers an accept until the client's first data; the tests accept before sending.
    const int off = 0;
    setsockopt(m_listener->getSocketFD(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &off, sizeof off);
    m_port = m_listener->getPort();
}

void LoopbackPeer::Accept(int timeoutMs) {
    // Set on the listener before accept, so the blocking accept and the accepted client both use
    // these time-outs.
    m_listener->setAcceptTimeout(timeoutMs);
    m_listener->setRecvTimeout(timeoutMs);
    m_listener->setSendTimeout(timeoutMs);
    // Writes through this buffered transport reach the socket only on flush, which Write does.
    m_client = std::make_shared<TBufferedTransport>(m_listener->accept());
    m_protocol = std::make_shared<TBinaryProtocol>(m_client);
}

thriftwire::Message LoopbackPeer::ReadCall() {
    thriftwire::Message call;
    apache::thrift::protocol::TMessageType type;
    // Fills the name, type and sequence id from the message header. The wire type is narrowed to
    // one byte for thriftwire::Message.
    m_protocol->readMessageBegin(call.name, type, call.seqid);
    call.type = static_cast<uint8_t>(type);
    // Consumes the whole argument struct, so the next ReadCall starts at the next message header.
    m_protocol->skip(apache::thrift::protocol::T_STRUCT);
    m_protocol->readMessageEnd();
    return call;
}

void LoopbackPeer::Write(const thriftwire::Bytes& bytes) {
    m_client->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    m_client->flush();
}

LoopbackConnection::LoopbackConnection(const LoopbackServer& server, int timeoutMs)
    : LoopbackConnection(server.Address(), server.Port(), timeoutMs) {}

// The members are built in declaration order: socket, then transport over it, then protocol over
// that. The time-outs are set before open, so the connect is bounded too.
LoopbackConnection::LoopbackConnection(const std::string& address, int port, int timeoutMs)
    : m_socket(std::make_shared<TSocket>(address, port)),
      m_transport(std::make_shared<TBufferedTransport>(m_socket)),
      m_protocol(std::make_shared<TBinaryProtocol>(m_transport)) {
    m_socket->setConnTimeout(timeoutMs);
    m_socket->setSendTimeout(timeoutMs);
    m_socket->setRecvTimeout(timeoutMs);
    m_transport->open();
}

void LoopbackConnection::Close() { m_transport->close(); }

}  // namespace rpcloopback
