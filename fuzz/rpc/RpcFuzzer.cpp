// Calls of the RPC service as a client's connection carries them: the server's buffered transport
// and guarded binary protocol around the generated processor, with the service's handler over the
// machine layer and the messaging stand-in.
//
// Input: the bytes a client sends on one connection, any number of messages, read until the input
// ends or the processor gives the connection up. Machine 0 at 127.0.0.1:10001, client "fuzz", has
// its caches and a link, so its writes are sent as they come; calls may connect further machines
// (their threads sleep, their writes stay queued). Every 512 inputs the network side is started
// afresh, so what calls leave behind stays bounded.
#include "fuzz/support/FuzzNetwork.h"
#include "rpc/OrvRpcService.h"
#include "rpc/ServerGuards.h"
#include "zelkor/OrvRpcHandler.h"

#include <thrift/TApplicationException.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <memory>

namespace {

using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;

constexpr unsigned kInputsPerNetwork = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    if (inputs++ % kInputsPerNetwork == 0) {
        fuzznet::Stop();
        fuzznet::Start("fuzz", fuzznet::Link::Up);
    }
    static const std::shared_ptr<apache::thrift::TProcessor> processor = std::make_shared<GuardedProcessor>(
        std::make_shared<OrvRpc::OrvRpcServiceProcessor>(std::make_shared<OrvRpcHandler>()));
    static ServerProtocolFactory protocols;

    auto input = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size),
                                                 TMemoryBuffer::OBSERVE);
    auto transport = std::make_shared<PerMessageBufferedTransport>(input);
    const std::shared_ptr<TProtocol> in = protocols.getProtocol(transport);
    const std::shared_ptr<TProtocol> out = protocols.getProtocol(std::make_shared<TMemoryBuffer>());
    // The server's connection loop: a message at a time while the client sends; Thrift's own
    // exceptions end the connection. Anything else escaping the processor is a finding.
    try {
        while (transport->peek()) {
            if (!processor->process(in, out, nullptr))
                break;
        }
    } catch (const apache::thrift::TException&) {
    }
    fuzznet::Forget();
    return 0;
}
