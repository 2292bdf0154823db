#pragma once
// The RPC server of the service: a threaded Thrift server with one thread and one handler per
// connection, at most kMaxClients at a time (further clients wait in the listen queue), over the
// per-message buffered transport, the guarded binary protocol and the guarded processor.
//
// Assembled by the constructor without opening anything. One thread runs Serve(); any other
// thread stops it. Connection threads are joined by Serve() before it returns, so once AwaitEnd()
// has returned no call of the service is running any more. A stop also ends connections whose
// threads are blocked writing to a client that no longer reads, so it never waits on a client.
#include "rpc/OrvRpcService.h"

#include <thrift/server/TThreadedServer.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class RpcServer {
public:
    static constexpr int kDefaultPort = 9090;
    static constexpr int kMaxClients = 512;
    static constexpr std::chrono::milliseconds kStopRepeat{50};
    // Once stopped, a reply that the client does not take within this time ends its connection.
    static constexpr std::chrono::milliseconds kStoppedSendWait{1000};

    // handlers: asked for one handler per connection and handed each back when it closes; it
    // lives as long as the server. address: empty listens on every local address.
    explicit RpcServer(std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> handlers, int port = kDefaultPort,
                       const std::string& address = "");
    // Stops a serve that is under way and waits for it.
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    using FailureReport = std::function<void(const std::string& what)>;

    // Listens, serves until stopped, then waits for every connection thread to end. Returns at
    // once when Stop() came first. When the server cannot listen (the port in use) or ends on
    // an error, onFailure gets the reason on this thread before Serve reports its end to
    // AwaitEnd. Called once, from the thread that serves.
    void Serve(const FailureReport& onFailure = nullptr);

    // Any thread, any number of times, before or during Serve: no new connection is accepted and
    // every open connection ends after the call it is running, whose reply is still sent (within
    // kStoppedSendWait). A connection blocked sending to its client is shut down. Returns at once.
    void Stop();
    // Stops, repeating the stop until Serve has returned. Only for a thread that does not serve,
    // and only once a thread is in Serve or bound to call it.
    void AwaitEnd();

    // True once the server listens (false when it ended first) within timeoutMs.
    bool WaitListening(int timeoutMs);
    // The port it listens on (the one given to the constructor until it listens).
    int Port() const;

private:
    class ListenSignal;
    class ListeningSocket;
    void OnListening();

    std::shared_ptr<ListeningSocket> m_socket;
    std::shared_ptr<apache::thrift::server::TThreadedServer> m_server;

    mutable std::mutex m_mutex;  // guards the fields below and orders stop() after listen()
    std::condition_variable m_changed;
    int m_port;
    bool m_stopRequested = false;
    bool m_listening = false;
    bool m_serveEntered = false;
    bool m_ended = false;
};
