#include "rpc/ServerGuards.h"

#include <thrift/TOutput.h>

#include <exception>
#include <utility>

using apache::thrift::TConfiguration;
using apache::thrift::TConnectionInfo;
using apache::thrift::TException;
using apache::thrift::TProcessor;
using apache::thrift::TProcessorFactory;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TTransport;

PerMessageBufferedTransport::PerMessageBufferedTransport(std::shared_ptr<TTransport> transport,
                                                         std::shared_ptr<TConfiguration> config)
    : TBufferedTransport(std::move(transport), kBufferSize, std::move(config)) {}

uint32_t PerMessageBufferedTransport::readEnd() {
    resetConsumedMessageSize();
    return 0;
}

PerMessageBufferedTransportFactory::PerMessageBufferedTransportFactory(std::shared_ptr<TConfiguration> config)
    : m_config(std::move(config)) {}

std::shared_ptr<TTransport> PerMessageBufferedTransportFactory::getTransport(std::shared_ptr<TTransport> transport) {
    return std::make_shared<PerMessageBufferedTransport>(std::move(transport), m_config);
}

ServerProtocolFactory::ServerProtocolFactory()
    : TBinaryProtocolFactoryT(kMaxStringBytes, kMaxContainerElements, /*strict_read=*/false, /*strict_write=*/true) {}

GuardedProcessor::GuardedProcessor(std::shared_ptr<TProcessor> inner) : m_inner(std::move(inner)) {}

bool GuardedProcessor::process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out,
                               void* connectionContext) {
    try {
        return m_inner->process(std::move(in), std::move(out), connectionContext);
    } catch (const TException&) {
        throw;  // the connection loop's own handling: quiet at end of input, reported otherwise
    } catch (const std::exception& e) {
        apache::thrift::GlobalOutput.printf("Connection ended by an exception: %s", e.what());
    } catch (...) {
        apache::thrift::GlobalOutput("Connection ended by an exception of unknown type");
    }
    return false;
}

GuardedProcessorFactory::GuardedProcessorFactory(std::shared_ptr<TProcessorFactory> inner)
    : m_inner(std::move(inner)) {}

std::shared_ptr<TProcessor> GuardedProcessorFactory::getProcessor(const TConnectionInfo& connInfo) {
    return std::make_shared<GuardedProcessor>(m_inner->getProcessor(connInfo));
}
