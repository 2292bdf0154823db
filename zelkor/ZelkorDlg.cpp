/*
 * Drives the main dialog. OnInitDialog installs crash handlers, refuses a second instance,
 * reflects the autostart state, reads the configuration, sets processor affinity, starts the
 * network and launches a detached thread that runs the RPC server. Every log line goes through
 * AppendLog, which keeps a copy in m_strLog and shows it in the view. The serving thread reports a
 * failed serve only by posting a log line back to the view's thread. Closing stops the server,
 * waits until Serve has returned and only then stops the network.
 */
#include "zelkor/ZelkorDlg.h"

#include "platform/ModulePath.h"

#include <cstdio>
#include <utility>

namespace {

const char* const kCrashRecording = "已启动崩溃时记录堆栈信息！\r\n";
const char* const kAlreadyRunning = "适配器运行中，请勿重复执行！";
const char* const kAutostartUnavailable = "读取系统参数错误，程序不随系统启动！\r\n";
const char* const kMaskTooLarge = "CPU核心配置超出最大范围，默认使用全部核心！\r\n";
const char* const kNetworkStarted = ":) 网络初始化成功。\r\n";
const char* const kServiceStarted = "***适配器服务已开启***\r\n";
const char* const kNetworkFailed = ":( 网络初始化失败！\r\n";
const char* const kCheckNetwork = "***请检查网络并重新配置xml文件IP或端口号***\r\n";
const char* const kShuttingDown = "程序退出中，请耐心等待...\r\n";
const char* const kAutostartSet = "设置开机自启动。\r\n";
const char* const kAutostartCleared = "取消开机自启动。\r\n";
const char* const kAutostartSetFailed = "设置开机自启动失败！\r\n";
const char* const kAutostartClearFailed = "取消开机自启动失败！\r\n";

// Formats into a 512-byte buffer, so longer output is cut off by snprintf. The format must take a
// string and then an int.
std::string Format(const char* format, const std::string& text, int number) {
    char line[512];
    std::snprintf(line, sizeof line, format, text.c_str(), number);
    return line;
}

}  // namespace

CZelkorDlg::CZelkorDlg(DialogView& view, DialogServices& services,
                       std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> handlers, const RpcEndpoint& endpoint)
    : m_view(view),
      m_services(services),
      m_server(std::move(handlers), endpoint.port, endpoint.address),
      m_instance(kInstanceName),
      m_autostart(kAutostartName) {}

CZelkorDlg::~CZelkorDlg() {
    // The serving thread works on m_server: it must have left it before the server goes.
    if (m_pServerThread)
        m_server.AwaitEnd();
}

bool CZelkorDlg::MaskExceedsProcessors(uint32_t mask, unsigned processors) {
    // 2 to the power n does not fit a 32-bit signed number from n = 31 on; it then counts as 2^31.
    const uint32_t limit = processors >= 31 ? uint32_t{1} << 31 : uint32_t{1} << processors;
    // Example: 4 processors give a limit of 16, so mask 15 passes and mask 16 warns.
    return mask >= limit;
}

std::string CZelkorDlg::AppName() {
    return platform::ApplicationName(m_services.ExecutablePath(), "zelkor");
}

void CZelkorDlg::AppendLog(const std::string& text) {
    m_strLog += text;
    m_view.AppendLogText(text);
}

int CZelkorDlg::CheckSingleInstance() {
    // Returns 0 only when another process holds the lock.
    switch (m_instance.Acquire()) {
    case platform::InstanceLock::State::HeldElsewhere:
        return 0;
    case platform::InstanceLock::State::Unavailable:
        // Like a semaphore that cannot be made: the process runs, without the guard.
        std::fprintf(stderr, "zelkor: single-instance lock not available: %s\n", m_instance.Error().c_str());
        return 1;
    case platform::InstanceLock::State::Acquired:
        break;
    }
    return 1;
}

bool CZelkorDlg::OnInitDialog() {
    m_services.InstallCrashHandlers();
    AppendLog(kCrashRecording);

    // A second instance shows a message box and exits with code 0. The return only matters if
    // ExitProcess comes back.
    if (CheckSingleInstance() == 0) {
        m_view.MessageBox(kAlreadyRunning, AppName());
        m_services.ExitProcess(0);
        return false;
    }

    switch (m_autostart.Query()) {
    case platform::AutostartEntry::State::Present:
        m_view.SetAutoStartChecked(true);
        break;
    case platform::AutostartEntry::State::Absent:
        m_view.SetAutoStartChecked(false);
        break;
    case platform::AutostartEntry::State::Unavailable:
        m_view.SetAutoStartChecked(false);
        AppendLog(kAutostartUnavailable);
        break;
    }

    std::string ip;
    uint16_t port = 0;
    uint32_t mask = 0;
    std::string configMsg;
    // GetConfig fills ip, port, mask and a message to log; the zero values above stand for any of
    // them it leaves unset.
    m_services.GetConfig(ip, port, mask, configMsg);
    AppendLog(configMsg);

    if (MaskExceedsProcessors(mask, m_services.ProcessorCount()))
        AppendLog(kMaskTooLarge);
    m_services.SetAffinity(mask);  // a refused mask leaves the process on all its processors

    // Built before the network starts so the same address line is logged on success and on
    // failure. The uint16_t port is promoted to int for %d.
    const std::string addressLine = Format("IP：%s\t端口号：%d\r\n", ip, port);
    // On failure m_bNetInit stays false, so OK, Cancel and the close button end the dialog without
    // touching the server.
    if (m_services.StartNetwork(ip, port) != 0) {
        AppendLog(kNetworkFailed);
        AppendLog(addressLine);
        AppendLog(kCheckNetwork);
        return false;
    }
    m_bNetInit = true;
    // A set m_pServerThread is what makes the destructor wait for the server's end. AwaitEnd needs
    // a thread bound to call Serve, which this thread is.
    m_pServerThread = std::make_shared<boost::thread>(&CZelkorDlg::ServerThreadProc, this);
    m_pServerThread->detach();
    m_view.DisableCloseBox();
    AppendLog(kNetworkStarted);
    AppendLog(addressLine);
    AppendLog(kServiceStarted);
    return true;
}

void CZelkorDlg::ServerThreadProc() {
    // Returns at once when the close button came first.
    m_server.Serve([this](const std::string& what) { ReportServeFailure(what); });
}

// Runs on the serving thread, so it reaches the view only through Post. The line is captured by
// value because the task runs later on the view's thread.
void CZelkorDlg::ReportServeFailure(const std::string& what) {
    std::fprintf(stderr, "zelkor: RPC service on port %d failed: %s\n", m_server.Port(), what.c_str());
    std::fflush(stderr);
    char text[128];
    std::snprintf(text, sizeof text, "***适配器服务启动失败，请检查端口%d是否被占用***\r\n", m_server.Port());
    const std::string line = text;
    m_view.Post([this, line] { AppendLog(line); });
}

void CZelkorDlg::OnBnClickedClose() {
    // m_bNetInit is cleared first so that OK and Cancel work afterwards and a second click skips
    // the shutdown.
    if (m_bNetInit) {
        m_bNetInit = false;
        m_server.Stop();
        AppendLog(kShuttingDown);
        // No connection may still be in a call when the machine layer goes away.
        m_server.AwaitEnd();
        m_services.StopNetwork();
    }
    m_view.EndDialog(IDOK);
}

void CZelkorDlg::OnOK() {
    // While serving, OK does nothing; only the close button ends the dialog.
    if (!m_bNetInit)
        m_view.EndDialog(IDOK);
}

void CZelkorDlg::OnCancel() {
    if (!m_bNetInit)
        m_view.EndDialog(IDCANCEL);
}

void CZelkorDlg::OnBnClickedAutoStart() {
    if (m_view.IsAutoStartChecked()) {
        const std::string path = m_services.ExecutablePath();
        // An empty executable path counts as Failed. Any result but Done unchecks the box so that
        // it matches the entry.
        const auto result = path.empty() ? platform::AutostartEntry::Result::Failed : m_autostart.Write(path);
        switch (result) {
        case platform::AutostartEntry::Result::Done:
            AppendLog(kAutostartSet);
            break;
        case platform::AutostartEntry::Result::Unavailable:
            m_view.SetAutoStartChecked(false);
            AppendLog(kAutostartUnavailable);
            break;
        case platform::AutostartEntry::Result::Failed:
            m_view.SetAutoStartChecked(false);
            AppendLog(kAutostartSetFailed);
            break;
        }
        return;
    }
    // On removal, Unavailable leaves the box as it is.
    switch (m_autostart.Remove()) {
    case platform::AutostartEntry::Result::Done:
        AppendLog(kAutostartCleared);
        break;
    case platform::AutostartEntry::Result::Unavailable:
        break;
    case platform::AutostartEntry::Result::Failed:
        m_view.SetAutoStartChecked(true);  // the entry is still there
        AppendLog(kAutostartClearFailed);
        break;
    }
}
