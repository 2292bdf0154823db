#pragma once
// The service's handler factory: a new OrvRpcHandler for every accepted connection, reported on
// standard output, and deleted again when the connection's processor lets it go.
//
// The factory holds nothing; getHandler runs on the server's accepting thread, releaseHandler
// wherever a connection's processor ends, neither with a lock. The peer is printed by its numeric
// address only: a name look-up could hold the accepting thread for seconds on a network without
// name service.
#include "rpc/OrvRpcService.h"

class OrvRpcCloneFactory : virtual public OrvRpc::OrvRpcServiceIfFactory {
public:
    OrvRpcCloneFactory() = default;
    ~OrvRpcCloneFactory() override = default;
    OrvRpcCloneFactory(const OrvRpcCloneFactory&) = delete;
    OrvRpcCloneFactory& operator=(const OrvRpcCloneFactory&) = delete;

    // Prints "Incoming connection" and the peer's socket, address and port, then hands out a new
    // handler that the caller owns until it gives it back through releaseHandler.
    OrvRpc::OrvRpcServiceIf* getHandler(const apache::thrift::TConnectionInfo& connInfo) override;
    // Deletes a handler that getHandler handed out; null is ignored.
    void releaseHandler(OrvRpc::OrvRpcServiceIf* handler) override;
};
