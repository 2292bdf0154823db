// zelkor [--console]: the gateway server. Works in its working folder (./ServerConfig.xml, the
// log files) and serves the RPC service on port 9090. Shows its dialog in a window when a
// display can be opened, otherwise (and with --console) on the console, where SIGINT and
// SIGTERM shut it down in order.
#include "platform/Signals.h"
#include "zelkor/ConsoleView.h"
// Its report object installs the text crash report during static initialisation, before main().
#include "zelkor/CrashReport.h"
#include "zelkor/DialogServices.h"
#include "zelkor/FltkView.h"
#include "zelkor/OrvRpcCloneFactory.h"
#include "zelkor/ZelkorApp.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The service's handler factory: one handler per connection.
std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> MakeHandlerFactory() {
    return std::make_shared<OrvRpcCloneFactory>();
}

}  // namespace

int main(int argc, char** argv) {
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--console") == 0) {
            console = true;
        } else {
            std::fprintf(stderr, "usage: %s [--console]\n", argv[0]);
            return 2;
        }
    }
    // Before any thread exists, so that every thread keeps the stop signals blocked.
    platform::StopSignals stopSignals;
    platform::IgnoreBrokenPipe();

    std::unique_ptr<DialogView> view;
    if (!console)
        view = FltkView::Open(&stopSignals);
    if (!view)
        view = std::make_unique<ConsoleView>(stopSignals);

    DialogServices services;
    CZelkorApp theApp;
    theApp.InitInstance(*view, services, MakeHandlerFactory());
    return 0;
}
