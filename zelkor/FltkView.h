#pragma once
// The main dialog as an FLTK window: caption, the read-only log box, the close button and the
// autostart check box, laid out in dialog units of its font, non-resizable, centred on the
// screen. Its texts are drawn with a font that fontconfig picks for Chinese. The window carries
// the application icon (AppIcon.h; on X11 as _NET_WM_ICON). The close box and Esc cancel (the
// close box only until it is disabled), Enter clicks the focused close button or else is the
// dialog's OK, and SIGINT or SIGTERM act as the close button.
//
// The close box greyed: on X11 the window's Motif hints (_MOTIF_WM_HINTS), which window managers
// read for the functions their frame offers, list move and minimise only once the close box is
// disabled, and move, minimise and close before (the fixed-size window has no resize or
// maximise, as FLTK's own hints for it say). A window manager that ignores the hints still
// shows the box; its clicks are ignored all the same.
#include "platform/Signals.h"
#include "zelkor/DialogView.h"
#include "zelkor/UiTaskQueue.h"

#include <FL/Enumerations.H>

#include <memory>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Window;

class FltkView : public DialogView {
public:
    static constexpr Fl_Font kFont = FL_FREE_FONT;
    static constexpr int kFontSize = 12;  // 9 points at 96 dots per inch

    // Opens the display that DISPLAY names and builds the (hidden) window; null when no display
    // can be opened. signals may be null; otherwise it must outlive the view.
    static std::unique_ptr<FltkView> Open(platform::StopSignals* signals);
    ~FltkView() override;
    FltkView(const FltkView&) = delete;
    FltkView& operator=(const FltkView&) = delete;

    void AppendLogText(const std::string& text) override;
    bool IsAutoStartChecked() const override;
    void SetAutoStartChecked(bool checked) override;
    void DisableCloseBox() override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    int RunModal(DialogEvents& dialog) override;
    void EndDialog(int result) override;
    void Post(std::function<void()> task) override { m_tasks.Post(std::move(task)); }

    // The font family the texts are drawn with; empty when no installed font has their glyphs.
    const std::string& FontFamily() const { return m_fontFamily; }
    Fl_Window* Window() const { return m_window.get(); }
    Fl_Text_Display* LogBox() const { return m_log; }
    Fl_Button* CloseButton() const { return m_close; }
    Fl_Check_Button* AutoStartBox() const { return m_autoStart; }
    // Lets the shown window draw, then reads its pixels: rows of RGB bytes, empty when it is
    // not shown.
    std::vector<unsigned char> Capture(int& width, int& height);

private:
    explicit FltkView(platform::StopSignals* signals);
    void Build();
    void OnWindowCallback();
    void OnEnter();
    // Writes the window functions that the close box's state allows; nothing until shown.
    void SetWindowFunctions();
    static void TasksReady(int fd, void* view);
    static void SignalReady(int fd, void* view);

    class DialogWindow;

    platform::StopSignals* m_signals;
    UiTaskQueue m_tasks;
    std::string m_fontFamily;
    std::unique_ptr<Fl_Text_Buffer> m_buffer;  // shown by m_log; outlives the window
    std::unique_ptr<Fl_Window> m_window;       // owns the controls below
    Fl_Text_Display* m_log = nullptr;
    Fl_Button* m_close = nullptr;
    Fl_Check_Button* m_autoStart = nullptr;
    DialogEvents* m_dialog = nullptr;  // while RunModal runs
    bool m_closeBoxDisabled = false;
    bool m_ended = false;
    int m_result = 0;
};
