/*
 * Builds the dialog's FLTK window on an X display and runs it. Build picks the font, lays out the
 * controls in dialog units and sets callbacks that forward to the DialogEvents that RunModal
 * keeps. RunModal shows the window and calls Fl::wait until EndDialog sets m_ended. Posted tasks
 * and stop signals arrive through descriptors that FLTK watches, so they run on the interface
 * thread. Each forwarding path checks m_dialog first, so events outside RunModal are dropped.
 */
#include "zelkor/FltkView.h"

#include "zelkor/AppIcon.h"
#include "zelkor/FltkFont.h"
#include "zelkor/ZelkorDlg.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <cstring>

namespace {

// Characters the window must be able to draw: its controls' texts and those of the log.
const char* const kSampleText = "关闭开机自启动适配器运行中请勿重复执行网络初始化成功失败读取配置文件端口号核心";

// _MOTIF_WM_HINTS: five 32-bit fields (flags, functions, decorations, input mode, status).
constexpr long kMwmHintsFunctions = 1L << 0;  // the functions field is valid
constexpr long kMwmFuncAll = 1L << 0;         // with it, the other bits name functions left out
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncMinimize = 1L << 3;
constexpr long kMwmFuncClose = 1L << 5;

}  // namespace

// Enter goes to the dialog's logic; everything else is FLTK's.
class FltkView::DialogWindow : public Fl_Double_Window {
public:
    DialogWindow(int w, int h, const char* label, FltkView& view) : Fl_Double_Window(w, h, label), m_view(view) {}

    // FL_SHORTCUT reaches the window only when the focused control did not use the key, so Enter
    // in a control that takes it never arrives here; returning 1 ends the event.
    int handle(int event) override {
        if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            m_view.OnEnter();
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

private:
    FltkView& m_view;
};

std::unique_ptr<FltkView> FltkView::Open(platform::StopSignals* signals) {
    // Connecting here first, then handing the connection to fl_open_display, lets a missing
    // display be answered with null.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    fl_open_display(display);
    std::unique_ptr<FltkView> view(new FltkView(signals));
    view->Build();
    return view;
}

FltkView::FltkView(platform::StopSignals* signals) : m_signals(signals) {}

// The descriptors are removed first, so FLTK cannot call TasksReady or SignalReady on a view being
// destroyed; the window and its log box go before the buffer the box shows.
FltkView::~FltkView() {
    Fl::remove_fd(m_tasks.Fd());
    if (m_signals != nullptr && m_signals->Fd() >= 0)
        Fl::remove_fd(m_signals->Fd());
    m_window.reset();
    m_buffer.reset();
}

void FltkView::Build() {
    m_fontFamily = PickFontFamily("zh-cn", kSampleText);
    if (m_fontFamily.empty()) {
        std::fputs("zelkor: no installed font has the window's Chinese characters (fonts-wqy-microhei has)\n", stderr);
    } else {
        // FLTK keeps the pointer: the name must stay. The leading blank asks for the plain face.
        static std::string faceName;
        faceName = " " + m_fontFamily;
        Fl::set_font(kFont, faceName.c_str());
    }
    fl_message_font(kFont, kFontSize);

    // Dialog units: a quarter of the font's average character width, an eighth of its height.
    fl_font(kFont, kFontSize);
    // The width of the 52 letters over 26 is twice the average character width, and adding 1 then
    // halving rounds it: 364 pixels give 14, then (14 + 1) / 2 = 7, so x(205) = 205 * 7 / 4 = 358
    // pixels.
    const int baseX = (static_cast<int>(fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int baseY = fl_height();
    const auto x = [baseX](int units) { return units * baseX / 4; };
    // With a line height of 14, y(125) = 125 * 14 / 8 = 218; each conversion truncates on its own.
    const auto y = [baseY](int units) { return units * baseY / 8; };

    m_buffer = std::make_unique<Fl_Text_Buffer>();
    m_window = std::make_unique<DialogWindow>(x(205), y(125), CZelkorDlg::kCaption, *this);
    m_window->begin();
    m_log = new Fl_Text_Display(x(7), y(7), x(191), y(93));
    m_log->buffer(m_buffer.get());
    m_log->textfont(kFont);
    m_log->textsize(kFontSize);
    m_log->visible_focus(0);
    m_close = new Fl_Button(x(110), y(105), x(50), y(14), "关闭");
    m_autoStart = new Fl_Check_Button(x(37), y(107), x(50), y(10), "开机自启动");
    for (Fl_Widget* control : {static_cast<Fl_Widget*>(m_close), static_cast<Fl_Widget*>(m_autoStart)}) {
        control->labelfont(kFont);
        control->labelsize(kFontSize);
    }
    m_window->end();
    m_window->size_range(m_window->w(), m_window->h(), m_window->w(), m_window->h());
    m_window->position((Fl::w() - m_window->w()) / 2, (Fl::h() - m_window->h()) / 2);
    {
        // The window keeps a copy of the picture.
        const std::vector<unsigned char> pixels = AppIconPixels();
        const Fl_RGB_Image icon(pixels.data(), kAppIconWidth, kAppIconHeight, 4);
        m_window->icon(&icon);
    }

    m_close->callback([](Fl_Widget*, void* v) {
        auto* view = static_cast<FltkView*>(v);
        if (view->m_dialog != nullptr)
            view->m_dialog->OnBnClickedClose();
    }, this);
    m_autoStart->callback([](Fl_Widget*, void* v) {
        auto* view = static_cast<FltkView*>(v);
        if (view->m_dialog != nullptr)
            view->m_dialog->OnBnClickedAutoStart();
    }, this);
    m_window->callback([](Fl_Widget*, void* v) { static_cast<FltkView*>(v)->OnWindowCallback(); }, this);

    // Posted tasks wake Fl::wait through the queue's descriptor and run in TasksReady on this
    // thread; a stop signal does the same through its own descriptor, when it has one.
    Fl::add_fd(m_tasks.Fd(), FL_READ, &FltkView::TasksReady, this);
    if (m_signals != nullptr && m_signals->Fd() >= 0)
        Fl::add_fd(m_signals->Fd(), FL_READ, &FltkView::SignalReady, this);
}

void FltkView::TasksReady(int, void* view) {
    static_cast<FltkView*>(view)->m_tasks.RunPending();
}

void FltkView::SignalReady(int, void* v) {
    auto* view = static_cast<FltkView*>(v);
    // Take is called before the other tests, so it runs on every wake-up, even once the dialog has
    // ended or before it runs.
    if (view->m_signals->Take() && view->m_dialog != nullptr && !view->m_ended)
        view->m_dialog->OnBnClickedClose();
}

void FltkView::OnWindowCallback() {
    if (m_dialog == nullptr)
        return;
    // Esc reaches the window callback as a shortcut and cancels even with the close box disabled;
    // any other window callback is the close box.
    const bool escape = Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape;
    if (escape || !m_closeBoxDisabled)
        m_dialog->OnCancel();
}

void FltkView::OnEnter() {
    if (m_dialog == nullptr)
        return;
    if (Fl::focus() == m_close)
        m_dialog->OnBnClickedClose();
    else
        m_dialog->OnOK();
}

void FltkView::DisableCloseBox() {
    m_closeBoxDisabled = true;
    SetWindowFunctions();
}

void FltkView::SetWindowFunctions() {
    if (!m_window->shown())
        return;  // RunModal sets them once the window exists
    // The other fields as FLTK wrote them when it showed the window (decorations, input mode).
    long hints[5] = {0, kMwmFuncAll, 1, 0, 0};
    const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reading back FLTK's five fields keeps its decorations and input mode; if the property is
    // absent or has another shape, the defaults above are written instead.
    if (XGetWindowProperty(fl_display, fl_xid(m_window.get()), property, 0, 5, False, property, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count == 5)
        std::memcpy(hints, data, sizeof hints);  // format 32 comes as longs
    if (data != nullptr)
        XFree(data);
    // The functions listed one by one, the form every window manager that reads the hints knows.
    hints[0] |= kMwmHintsFunctions;
    // Move (4) plus minimise (8) gives 12 once the close box is disabled, and 44 with close's 32
    // before that; kMwmFuncAll stays clear, so the bits list what is allowed.
    hints[1] = kMwmFuncMove | kMwmFuncMinimize | (m_closeBoxDisabled ? 0 : kMwmFuncClose);
    XChangeProperty(fl_display, fl_xid(m_window.get()), property, property, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
    XFlush(fl_display);
}

void FltkView::AppendLogText(const std::string& text) {
    m_buffer->append(ScreenText(text).c_str());
    m_log->insert_position(m_buffer->length());
    m_log->show_insert_position();
    if (m_window->shown())
        Fl::flush();  // seen at once, also before a long shutdown step
}

bool FltkView::IsAutoStartChecked() const {
    return m_autoStart->value() != 0;
}

void FltkView::SetAutoStartChecked(bool checked) {
    m_autoStart->value(checked ? 1 : 0);
}

void FltkView::MessageBox(const std::string& text, const std::string& caption) {
    fl_message_title(caption.c_str());
    // Passing the text as an argument keeps its percent signs from being read as format
    // directives.
    fl_message("%s", text.c_str());
}

int FltkView::RunModal(DialogEvents& dialog) {
    m_dialog = &dialog;
    // OnInitDialog may already call EndDialog; the window is then never shown, and that result is
    // returned at once.
    const bool focus = dialog.OnInitDialog();
    if (!m_ended) {
        m_window->show();
        SetWindowFunctions();  // over FLTK's own hints, which showing the window has just written
        if (focus)
            m_close->take_focus();
        while (!m_ended)
            Fl::wait();
        m_window->hide();
        Fl::flush();
    }
    m_dialog = nullptr;
    return m_result;
}

void FltkView::EndDialog(int result) {
    // Only sets flags: the loop in RunModal leaves after the current Fl::wait returns, so the
    // window stays up until then.
    m_ended = true;
    m_result = result;
}

std::vector<unsigned char> FltkView::Capture(int& width, int& height) {
    width = height = 0;
    if (!m_window->shown())
        return {};
    // Waits at most 50 times 0.02 s, one second, for the window to become visible.
    for (int i = 0; i < 50 && !m_window->visible(); ++i)
        Fl::wait(0.02);
    m_window->redraw();
    Fl::flush();
    XSync(fl_display, False);
    m_window->make_current();
    width = m_window->w();
    height = m_window->h();
    // With a null buffer, fl_read_image allocates width times height times 3 bytes with new[],
    // hence the delete[] below.
    unsigned char* pixels = fl_read_image(nullptr, 0, 0, width, height);
    if (pixels == nullptr)
        return {};
    std::vector<unsigned char> image(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    delete[] pixels;
    return image;
}
