#pragma once
// Every way the program starts a thread, each running a body on a new thread and returning once
// that thread has ended: the messaging library's thread class, a connection thread of the
// service's RPC server (the body runs as a client's ping), a std::thread and a boost::thread.
#include "platform/Thread.h"
#include "tests/support/rpcfake/RecordingHandler.h"
#include "tests/zelkor/ServerFixture.h"
#include "zelkor/RpcServer.h"

#include <boost/thread/thread.hpp>

#include <memory>
#include <thread>

namespace threadstarters {

using Body = void (*)();

inline void OnMessagingThread(Body body) {
    CWin32Thread thread;
    thread.Init([](void* arg) { (*static_cast<Body*>(arg))(); }, &body, nullptr);
    thread.Start("body");
    thread.Join();
}

inline void OnConnectionThread(Body body) {
    class BodyHandler : public rpcfake::RecordingHandler {
    public:
        explicit BodyHandler(Body body) : m_body(body) {}
        void ping() override { m_body(); }

    private:
        Body m_body;
    };
    const std::string address = "127.0.45.1";
    RpcServer server(std::make_shared<OrvRpc::OrvRpcServiceIfSingletonFactory>(std::make_shared<BodyHandler>(body)), 0,
                     address);
    std::thread serving([&server] { server.Serve(); });
    if (server.WaitListening(5000)) {
        ServiceClient client(address, server.Port());
        client.client.ping();
    }
    server.AwaitEnd();  // every connection thread has ended once it returns
    serving.join();
}

struct Starter {
    const char* name;
    void (*run)(Body body);
};

inline const Starter kStarters[] = {
    {"messaging library thread", OnMessagingThread},
    {"RPC connection thread", OnConnectionThread},
    {"std::thread", [](Body body) { std::thread(body).join(); }},
    {"boost::thread", [](Body body) { boost::thread(body).join(); }},
};

}  // namespace threadstarters
