#pragma once
// The main dialog: its start-up (crash handlers, single instance, autostart state,
// configuration, processor affinity, network start and the serving thread), its log box, the
// autostart check box and the orderly shutdown from the close button.
//
// All of it runs on the thread that runs the view; the serving thread only runs the RPC server
// and hands a failure back through the view. The view, the services and the handler factory
// must outlive the dialog. Once the close button's shutdown has returned, no serving or
// connection thread is left; the destructor waits for them in any case.
#include "platform/Autostart.h"
#include "platform/InstanceLock.h"
#include "zelkor/DialogServices.h"
#include "zelkor/DialogView.h"
#include "zelkor/RpcServer.h"

#include <boost/thread/thread.hpp>

#include <cstdint>
#include <memory>
#include <string>

// Where the RPC server listens.
struct RpcEndpoint {
    std::string address;  // empty: every local address
    int port = RpcServer::kDefaultPort;
};

class CZelkorDlg : public DialogEvents {
public:
    static constexpr const char* kCaption = "V1.2.9.0_31995";
    // The single-instance lock and the autostart entry are named after these.
    static constexpr const char* kInstanceName = "Zelkor.exe";
    static constexpr const char* kAutostartName = "Zelkor";

    // Assembles the RPC server over handlers; opens nothing and starts no thread.
    CZelkorDlg(DialogView& view, DialogServices& services, std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> handlers,
               const RpcEndpoint& endpoint = RpcEndpoint());
    ~CZelkorDlg() override;
    CZelkorDlg(const CZelkorDlg&) = delete;
    CZelkorDlg& operator=(const CZelkorDlg&) = delete;

    bool OnInitDialog() override;
    void OnBnClickedClose() override;
    void OnBnClickedAutoStart() override;
    void OnOK() override;
    void OnCancel() override;

    // Appends text to the log box; every message of the dialog goes through here.
    void AppendLog(const std::string& text);
    // Everything the log box has shown.
    const std::string& Log() const { return m_strLog; }
    bool IsServing() const { return m_bNetInit; }
    // The port the RPC server listens on once it does.
    int ServerPort() const { return m_server.Port(); }
    // True once the RPC server listens, within timeoutMs.
    bool WaitListening(int timeoutMs) { return m_server.WaitListening(timeoutMs); }

    // 1 when this process may run, 0 when another instance of the user runs.
    int CheckSingleInstance();

    // The mask warning rule: true when mask is not below 2 to the power of the processor count
    // (a count of 31 or more gives 2 to the power 31).
    static bool MaskExceedsProcessors(uint32_t mask, unsigned processors);

private:
    void ServerThreadProc();
    void ReportServeFailure(const std::string& what);
    std::string AppName();

    DialogView& m_view;
    DialogServices& m_services;
    std::shared_ptr<boost::thread> m_pServerThread;  // detached at once; the server tracks its end
    bool m_bNetInit = false;                         // set while the service runs
    RpcServer m_server;
    platform::InstanceLock m_instance;
    platform::AutostartEntry m_autostart;
    std::string m_strLog;
};
