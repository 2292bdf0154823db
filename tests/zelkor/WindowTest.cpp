// The dialog's window under a private Xvfb: its caption, controls and layout, its Chinese texts
// drawn with real glyphs rather than empty boxes, its icon and its close box as the window
// manager is told of them. A screenshot is kept as zelkor_window.png in the test's build
// folder. Skipped when Xvfb is not installed.
// Google Test before the X11 headers, whose macros (None) clash with its names.
#include <gtest/gtest.h>

#include "zelkor/FltkView.h"

#include "zelkor/AppIcon.h"
#include "zelkor/FltkFont.h"
#include "zelkor/ZelkorDlg.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <png.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

// fontconfig keeps its configuration and font caches for the life of the process in a way the
// leak checker cannot follow.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// An Xvfb of its own on the first free display, for the life of the object.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) {
            m_display = ":" + number;
            setenv("DISPLAY", m_display.c_str(), 1);
        }
    }
    ~Xvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool Running() const { return !m_display.empty(); }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct ScriptedDialog : DialogEvents {
    std::function<bool()> init;
    bool OnInitDialog() override { return init(); }
    void OnBnClickedClose() override {}
    void OnBnClickedAutoStart() override {}
    void OnOK() override {}
    void OnCancel() override {}
};

struct Image {
    std::vector<unsigned char> rgb;
    int width = 0;
    int height = 0;

    bool Dark(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] + p[1] + p[2] < 3 * 96;
    }
    // Dark pixels in the rectangle.
    int Ink(int x, int y, int w, int h) const {
        int n = 0;
        for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
            for (int i = std::max(x, 0); i < std::min(x + w, width); ++i)
                n += Dark(i, j) ? 1 : 0;
        return n;
    }
    std::vector<bool> Mask() const {
        std::vector<bool> mask;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                mask.push_back(Dark(i, j));
        return mask;
    }
};

bool WritePng(const std::string& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

// One text drawn black on white with the dialog's font, off screen (a window must be current).
Image Render(const char* text) {
    Image image;
    image.width = image.height = 2 * FltkView::kFontSize;
    Fl_Offscreen offscreen = fl_create_offscreen(image.width, image.height);
    fl_begin_offscreen(offscreen);
    fl_color(FL_WHITE);
    fl_rectf(0, 0, image.width, image.height);
    fl_color(FL_BLACK);
    fl_font(FltkView::kFont, FltkView::kFontSize);
    fl_draw(text, 2, FltkView::kFontSize + 4);
    unsigned char* pixels = fl_read_image(nullptr, 0, 0, image.width, image.height);
    fl_end_offscreen();
    fl_delete_offscreen(offscreen);
    image.rgb.assign(pixels, pixels + image.width * image.height * 3);
    delete[] pixels;
    return image;
}

// A property of format 32 of the shown window, as Xlib hands it out (longs); empty when absent.
std::vector<long> Property(Fl_Window* window, const char* name) {
    XSync(fl_display, False);
    const Atom atom = XInternAtom(fl_display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(fl_display, fl_xid(window), atom, 0, 1L << 20, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return values;
}

// Motif window functions (_MOTIF_WM_HINTS: flags, functions, decorations, input mode, status).
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncMinimize = 1L << 3;
constexpr long kMwmFuncClose = 1L << 5;

// Whether the hints let the window manager offer the function, as the Motif rules read them.
bool MotifAllows(const std::vector<long>& hints, long function) {
    if (hints.size() != 5 || (hints[0] & 1) == 0)
        return true;  // no functions field: all of them
    const bool named = (hints[1] & function) != 0;
    return (hints[1] & 1) != 0 ? !named : named;  // with MWM_FUNC_ALL the others are left out
}

}  // namespace

TEST(Window, DialogShowsItsControlsAndDrawsTheChineseTexts) {
    Xvfb xvfb;
    if (!xvfb.Running())
        GTEST_SKIP() << "Xvfb is not installed";
    auto view = FltkView::Open(nullptr);
    ASSERT_TRUE(view) << "the display did not open";
    ASSERT_FALSE(view->FontFamily().empty()) << "no font with the Chinese glyphs";

    Fl_Window* window = view->Window();
    Fl_Button* close = view->CloseButton();
    Fl_Check_Button* autoStart = view->AutoStartBox();
    Fl_Text_Display* log = view->LogBox();
    EXPECT_STREQ(window->label(), "V1.2.9.0_31995");
    EXPECT_STREQ(close->label(), "关闭");
    EXPECT_STREQ(autoStart->label(), "开机自启动");
    // The log box fills the top; the check box and the close button sit side by side below it.
    EXPECT_GT(window->w(), window->h());
    EXPECT_LT(log->y() + log->h(), close->y());
    EXPECT_LT(autoStart->x() + autoStart->w(), close->x());
    EXPECT_LE(close->x() + close->w(), window->w());
    EXPECT_LE(close->y() + close->h(), window->h());

    ScriptedDialog dialog;
    dialog.init = [&] {
        view->AppendLogText("已启动崩溃时记录堆栈信息！\r\n");
        view->AppendLogText("读取配置文件ServerConfig.xml成功。\r\n");
        view->AppendLogText(":) 网络初始化成功。\r\nIP：127.0.0.1\t端口号：10001\r\n***适配器服务已开启***\r\n");
        view->SetAutoStartChecked(true);
        return true;
    };
    view->Post([&] {
        Image shot;
        shot.rgb = view->Capture(shot.width, shot.height);
        ASSERT_FALSE(shot.rgb.empty());
        EXPECT_TRUE(WritePng("zelkor_window.png", shot));
        EXPECT_EQ(shot.width, window->w());

        // Every control shows ink where its text stands.
        EXPECT_GT(shot.Ink(close->x() + 3, close->y() + 3, close->w() - 6, close->h() - 6), 20);
        EXPECT_GT(shot.Ink(autoStart->x() + autoStart->h(), autoStart->y(), autoStart->w() - autoStart->h(),
                           autoStart->h()),
                  20);
        EXPECT_GT(shot.Ink(log->x() + 3, log->y() + 3, log->w() - 20, log->h() - 20), 200);
        EXPECT_EQ(log->buffer()->count_lines(0, log->buffer()->length()), 5);

        // Glyphs, not boxes: each character of the controls' texts draws differently, and
        // unlike a character the font does not have.
        const char* characters[] = {"关", "闭", "开", "机", "自", "启", "动"};
        const std::vector<bool> missing = Render("\xee\x80\x80").Mask();  // U+E000, private use
        std::vector<std::vector<bool>> masks;
        for (const char* c : characters) {
            const Image glyph = Render(c);
            EXPECT_GT(glyph.Ink(0, 0, glyph.width, glyph.height), 10) << c;
            EXPECT_NE(glyph.Mask(), missing) << c;
            for (const auto& other : masks)
                EXPECT_NE(glyph.Mask(), other) << c;
            masks.push_back(glyph.Mask());
        }

        // Not serving, the close box is offered; disabled on the shown window, it is not.
        EXPECT_TRUE(MotifAllows(Property(window, "_MOTIF_WM_HINTS"), kMwmFuncClose));
        view->DisableCloseBox();
        EXPECT_FALSE(MotifAllows(Property(window, "_MOTIF_WM_HINTS"), kMwmFuncClose));
        view->EndDialog(IDOK);
    });
    EXPECT_EQ(view->RunModal(dialog), IDOK);
    EXPECT_TRUE(view->IsAutoStartChecked());
}

TEST(Window, CarriesTheIconAndGreysTheCloseBoxWhileServing) {
    Xvfb xvfb;
    if (!xvfb.Running())
        GTEST_SKIP() << "Xvfb is not installed";
    auto view = FltkView::Open(nullptr);
    ASSERT_TRUE(view) << "the display did not open";

    ScriptedDialog dialog;
    dialog.init = [&] {
        view->DisableCloseBox();  // as a serving start does, before the window shows
        return true;
    };
    view->Post([&] {
        Fl_Window* window = view->Window();
        // _NET_WM_ICON: width, height, then one ARGB value per pixel, rows from the top.
        const std::vector<long> icon = Property(window, "_NET_WM_ICON");
        ASSERT_EQ(icon.size(), 2u + 146 * 96);
        EXPECT_EQ(icon[0], 146);
        EXPECT_EQ(icon[1], 96);
        // Xlib hands a 32-bit value out in a long, sign-extended: only the low 32 bits count.
        const auto pixel = [&icon](int x, int y) {
            return static_cast<unsigned long>(icon[2 + y * 146 + x]) & 0xffffffffUL;
        };
        // The picture AppIconPixels draws, pixel for pixel: a tile with rounded corners
        // (see-through in the corner, opaque inside) and more than a few colours on it.
        const std::vector<unsigned char> rgba = AppIconPixels();
        int differing = 0;
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 146; ++x) {
                const unsigned char* p = &rgba[(static_cast<size_t>(y) * 146 + x) * 4];
                const unsigned long argb = (static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
                differing += pixel(x, y) != argb ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(pixel(0, 0) >> 24, 0u);
        EXPECT_EQ(pixel(73, 48) >> 24, 0xffu);
        EXPECT_GT(std::set<long>(icon.begin() + 2, icon.end()).size(), 10u);

        // The window manager may offer moving and minimising, not closing.
        const std::vector<long> hints = Property(window, "_MOTIF_WM_HINTS");
        EXPECT_FALSE(MotifAllows(hints, kMwmFuncClose));
        EXPECT_TRUE(MotifAllows(hints, kMwmFuncMove));
        EXPECT_TRUE(MotifAllows(hints, kMwmFuncMinimize));
        view->EndDialog(IDOK);
    });
    EXPECT_EQ(view->RunModal(dialog), IDOK);
}

TEST(Window, FontIsPickedByLanguageAndCoversTheTexts) {
    const std::string family = PickFontFamily("zh-cn", "关闭开机自启动适配器运行中");
    EXPECT_FALSE(family.empty());
    EXPECT_TRUE(PickFontFamily("zh-cn", "\xf3\xb0\x80\x80").empty());  // U+F0000: in no font
}
