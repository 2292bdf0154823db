#pragma once
// A threaded Thrift server on a loopback address and an ephemeral port, a scripted peer in its
// place, and client connections with bounded time-outs, for tests that need real sockets.
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransport.h>

#include <memory>
#include <string>
#include <thread>

namespace rpcloopback {

// Serves from construction until destruction; the constructor returns once the port listens.
// Transport and protocol factories default to a buffered transport and the binary protocol.
class LoopbackServer {
public:
    explicit LoopbackServer(std::shared_ptr<apache::thrift::TProcessorFactory> processors,
                            std::shared_ptr<apache::thrift::transport::TTransportFactory> transports = nullptr,
                            std::shared_ptr<apache::thrift::protocol::TProtocolFactory> protocols = nullptr,
                            const std::string& address = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    const std::string& Address() const { return m_address; }
    int Port() const { return m_port; }

private:
    std::string m_address;
    int m_port = 0;
    std::shared_ptr<apache::thrift::server::TThreadedServer> m_server;
    std::thread m_serving;
};

// The server end of one client connection, played by the test: it reads the calls the client
// sends and writes replies the test has prepared. Listens from construction.
class LoopbackPeer {
public:
    explicit LoopbackPeer(const std::string& address = "127.0.0.1");

    const std::string& Address() const { return m_address; }
    int Port() const { return m_port; }

    // Takes the connection of the one client, which must have connected (or connect within the
    // time-out); reads on it then time out likewise.
    void Accept(int timeoutMs = 5000);
    // Reads one call: its header, with the arguments skipped (the body stays empty).
    thriftwire::Message ReadCall();
    void Write(const thriftwire::Bytes& bytes);

private:
    std::string m_address;
    int m_port = 0;
    std::shared_ptr<apache::thrift::transport::TServerSocket> m_listener;
    std::shared_ptr<apache::thrift::transport::TTransport> m_client;
    std::shared_ptr<apache::thrift::protocol::TProtocol> m_protocol;
};

// One client connection: a socket with send and receive time-outs (so no test can hang), a
// buffered transport and a binary protocol over it.
class LoopbackConnection {
public:
    explicit LoopbackConnection(const LoopbackServer& server, int timeoutMs = 5000);
    LoopbackConnection(const std::string& address, int port, int timeoutMs = 5000);

    std::shared_ptr<apache::thrift::protocol::TProtocol> Protocol() const { return m_protocol; }
    // The raw socket under the buffered transport, for bytes no client would send.
    std::shared_ptr<apache::thrift::transport::TSocket> Socket() const { return m_socket; }
    void Close();

private:
    std::shared_ptr<apache::thrift::transport::TSocket> m_socket;
    std::shared_ptr<apache::thrift::transport::TTransport> m_transport;
    std::shared_ptr<apache::thrift::protocol::TProtocol> m_protocol;
};

}  // namespace rpcloopback
