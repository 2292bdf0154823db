#pragma once
// The dialog without a window: the log box is standard output, shown from the moment a window
// would become visible (once the dialog's initialisation has returned without ending it): the
// texts added before then at that moment, later ones as they come; a dialog that ends before
// (a second instance, which exits during its initialisation) prints nothing there. A message
// box goes to standard error at once, and SIGINT or SIGTERM act as the close button. The check
// box is a state only.
#include "platform/Signals.h"
#include "zelkor/DialogView.h"
#include "zelkor/UiTaskQueue.h"

#include <cstdio>

class ConsoleView : public DialogView {
public:
    // signals must have been made before the process started any thread and outlive the view.
    explicit ConsoleView(platform::StopSignals& signals, std::FILE* out = stdout, std::FILE* err = stderr);

    void AppendLogText(const std::string& text) override;
    bool IsAutoStartChecked() const override { return m_autoStart; }
    void SetAutoStartChecked(bool checked) override { m_autoStart = checked; }
    void DisableCloseBox() override {}
    void MessageBox(const std::string& text, const std::string& caption) override;
    int RunModal(DialogEvents& dialog) override;
    void EndDialog(int result) override;
    void Post(std::function<void()> task) override { m_tasks.Post(std::move(task)); }

private:
    // The log box's texts so far go to standard output, later ones as they come.
    void Show();

    platform::StopSignals& m_signals;
    std::FILE* m_out;
    std::FILE* m_err;
    UiTaskQueue m_tasks;
    std::string m_hidden;  // the log box's texts while nothing is shown
    bool m_shown = false;
    bool m_autoStart = false;
    bool m_ended = false;
    int m_result = 0;
};
