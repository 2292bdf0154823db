/*
 * Runs the main dialog modally on the view and returns false so the application ends after it.
 */
#include "zelkor/ZelkorApp.h"

#include <cstdio>
#include <utility>

bool CZelkorApp::InitInstance(DialogView& view, DialogServices& services,
                              std::shared_ptr<OrvRpc::OrvRpcServiceIfFactory> handlers, const RpcEndpoint& endpoint) {
    CZelkorDlg dlg(view, services, std::move(handlers), endpoint);
    // A result of -1 only prints two warnings to stderr.
    if (view.RunModal(dlg) == -1) {
        std::fputs("警告: 对话框创建失败，应用程序将意外终止。\n", stderr);
        std::fputs("警告: 如果您在对话框上使用 MFC 控件，则无法 #define _AFX_NO_MFC_CONTROLS_IN_DIALOGS。\n", stderr);
    }
    return false;
}
