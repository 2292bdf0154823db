#include "zelkor/OrvRpcCloneFactory.h"

#include "zelkor/OrvRpcHandler.h"

#include <thrift/transport/TSocket.h>

#include <iostream>
#include <memory>
#include <sstream>

OrvRpc::OrvRpcServiceIf* OrvRpcCloneFactory::getHandler(const apache::thrift::TConnectionInfo& connInfo) {
    std::ostringstream report;
    report << "Incoming connection\n";
    // The server's transport is always the accepted socket; anything else has nothing to show.
    if (const auto socket = std::dynamic_pointer_cast<apache::thrift::transport::TSocket>(connInfo.transport)) {
        const std::string address = socket->getPeerAddress();
        report << "\tSocketInfo: " << socket->getSocketInfo() << "\n"
               << "\tPeerHost: " << address << "\n"
               << "\tPeerAddress: " << address << "\n"
               << "\tPeerPort: " << socket->getPeerPort() << "\n";
    }
    // One write, so that blocks of connections accepted meanwhile do not mix line by line.
    std::cout << report.str() << std::flush;
    return new OrvRpcHandler();
}

void OrvRpcCloneFactory::releaseHandler(OrvRpc::OrvRpcServiceIf* handler) { delete handler; }
