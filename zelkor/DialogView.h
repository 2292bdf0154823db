#pragma once
// What the main dialog's logic needs of a window toolkit, so that the same logic runs in a
// window, on a console, or under a test. A view belongs to the thread that runs the user
// interface; only Post may be called from other threads.
#include <functional>
#include <string>

// text as a screen shows it: the log's CR LF line ends become plain line feeds.
std::string ScreenText(const std::string& text);

// Results of a modal run, as the dialog ends it.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The dialog's side: what the view calls when it opens and when the user acts.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // Before the dialog becomes visible; true gives the focus to the first control that takes it.
    virtual bool OnInitDialog() = 0;
    virtual void OnBnClickedClose() = 0;
    // After the check box has changed its state.
    virtual void OnBnClickedAutoStart() = 0;
    // Enter (when the focused control does not take it).
    virtual void OnOK() = 0;
    // Esc, and the window's close box while it is enabled.
    virtual void OnCancel() = 0;
};

class DialogView {
public:
    virtual ~DialogView() = default;

    // Adds text at the end of the log box and scrolls its last line into view.
    virtual void AppendLogText(const std::string& text) = 0;
    virtual bool IsAutoStartChecked() const = 0;
    virtual void SetAutoStartChecked(bool checked) = 0;
    // Greys the window's close box for the rest of the run: only the close button ends the dialog.
    virtual void DisableCloseBox() = 0;
    // A message box with one OK button, owned by the dialog; returns once the user has closed it.
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;

    // Calls dialog.OnInitDialog, shows the dialog and delivers the user's actions to dialog
    // until EndDialog; returns the result given to EndDialog. Runs once.
    virtual int RunModal(DialogEvents& dialog) = 0;
    virtual void EndDialog(int result) = 0;

    // Any thread: runs task on the interface thread while RunModal runs; tasks still waiting
    // when the dialog has ended are dropped.
    virtual void Post(std::function<void()> task) = 0;
};
