// The handler factory: the lines it prints for an accepted connection, with the peer's numeric
// address where a name look-up would have given "localhost", and handlers handed out and back.
#include "zelkor/OrvRpcCloneFactory.h"

#include "zelkor/OrvRpcHandler.h"

#include <gtest/gtest.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <memory>
#include <string>

namespace {

using apache::thrift::TConnectionInfo;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;

TEST(CloneFactory, ReportsTheAcceptedPeerByItsNumericAddress) {
    // 127.0.0.1, whose name in /etc/hosts is localhost.
    TServerSocket listener("127.0.0.1", 0);
    listener.listen();
    TSocket client("127.0.0.1", listener.getPort());
    client.setConnTimeout(5000);
    client.open();
    const uint8_t firstByte = 0;  // the listener defers an accept until data arrives
    client.write(&firstByte, 1);
    listener.setAcceptTimeout(5000);
    TConnectionInfo connection;
    connection.transport = listener.accept();
    const int clientPort = std::dynamic_pointer_cast<TSocket>(connection.transport)->getPeerPort();

    OrvRpcCloneFactory factory;
    testing::internal::CaptureStdout();
    OrvRpc::OrvRpcServiceIf* handler = factory.getHandler(connection);
    const std::string printed = testing::internal::GetCapturedStdout();

    const std::string port = std::to_string(clientPort);
    EXPECT_EQ(printed, "Incoming connection\n"
                       "\tSocketInfo: <Host: 127.0.0.1 Port: " + port + ">\n"
                       "\tPeerHost: 127.0.0.1\n"
                       "\tPeerAddress: 127.0.0.1\n"
                       "\tPeerPort: " + port + "\n");
    EXPECT_NE(dynamic_cast<OrvRpcHandler*>(handler), nullptr);
    factory.releaseHandler(handler);  // the leak checker sees a handler that is not deleted
    client.close();
}

TEST(CloneFactory, EveryConnectionGetsAHandlerOfItsOwn) {
    OrvRpcCloneFactory factory;
    TConnectionInfo connection;  // no socket: only the first line
    testing::internal::CaptureStdout();
    OrvRpc::OrvRpcServiceIf* first = factory.getHandler(connection);
    OrvRpc::OrvRpcServiceIf* second = factory.getHandler(connection);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Incoming connection\nIncoming connection\n");
    EXPECT_NE(first, second);
    factory.releaseHandler(first);
    factory.releaseHandler(nullptr);
    factory.releaseHandler(second);
}

}  // namespace
