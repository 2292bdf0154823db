#pragma once
// What the RPC server puts around the generated processor, so that a client can neither end a
// long-lived connection by accident, nor exhaust memory with one request, nor end the process.
#include <thrift/TConfiguration.h>
#include <thrift/TProcessor.h>
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <memory>

// Thrift counts what a transport reads against a message-size budget (100 MB by default) that
// nothing restores on a plain buffered transport, so a long-lived connection would be dropped
// once its clients had sent that much. This one restores the budget at the end of every message.
class PerMessageBufferedTransport : public apache::thrift::transport::TBufferedTransport {
public:
    static constexpr uint32_t kBufferSize = 512;

    // config: the message-size budget; Thrift's default when null.
    explicit PerMessageBufferedTransport(std::shared_ptr<apache::thrift::transport::TTransport> transport,
                                         std::shared_ptr<apache::thrift::TConfiguration> config = nullptr);

    uint32_t readEnd() override;
};

class PerMessageBufferedTransportFactory : public apache::thrift::transport::TTransportFactory {
public:
    explicit PerMessageBufferedTransportFactory(std::shared_ptr<apache::thrift::TConfiguration> config = nullptr);

    std::shared_ptr<apache::thrift::transport::TTransport> getTransport(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;

private:
    std::shared_ptr<apache::thrift::TConfiguration> m_config;
};

// The server's binary protocol: every outgoing message carries the version word, incoming ones
// are taken with or without it, a string or container length that no call of the service needs
// is refused before anything is allocated for it, and a message, field, element, key or value
// type byte that names none of Thrift's types is refused (TProtocolException) before it is
// taken for one.
class ServerProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
    static constexpr int32_t kMaxStringBytes = 1 << 20;
    static constexpr int32_t kMaxContainerElements = 65536;

    using TProtocolFactory::getProtocol;
    std::shared_ptr<apache::thrift::protocol::TProtocol> getProtocol(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override;
};

// Thrift's connection loop handles Thrift's own exceptions; anything else escaping the processor
// (a handler throwing a non-standard object, memory exhausted while a call is read) would end
// the process. This processor ends only that connection and reports it through Thrift's
// global output.
class GuardedProcessor : public apache::thrift::TProcessor {
public:
    explicit GuardedProcessor(std::shared_ptr<apache::thrift::TProcessor> inner);

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                 void* connectionContext) override;

private:
    std::shared_ptr<apache::thrift::TProcessor> m_inner;
};

class GuardedProcessorFactory : public apache::thrift::TProcessorFactory {
public:
    explicit GuardedProcessorFactory(std::shared_ptr<apache::thrift::TProcessorFactory> inner);

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& connInfo) override;

private:
    std::shared_ptr<apache::thrift::TProcessorFactory> m_inner;
};
