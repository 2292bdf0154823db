#pragma once
// The application: shows the main dialog modally on a view and ends when it ends.
#include "zelkor/DialogServices.h"
#include "zelkor/DialogView.h"
#include "zelkor/ZelkorDlg.h"

#include <memory>

class CZelkorApp {
public:
    // Constructs the main dialog over handlers and runs it on view until it ends. Returns false:
    // the application ends after its dialog.
    bool InitInstance(DialogView& view, DialogServices& services,
                      std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> handlers,
                      const RpcEndpoint& endpoint = RpcEndpoint());
};
