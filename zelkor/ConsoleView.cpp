/*
 * Runs the dialog on the console. Log text collects in m_hidden until Show, and after that goes
 * straight to the output, flushed each time. RunModal shows the log unless initialisation ended
 * the dialog. It then waits in poll on the stop signals and the task queue, running posted tasks
 * and treating a taken signal as the close button, until EndDialog sets m_ended.
 */
#include "zelkor/ConsoleView.h"

#include <poll.h>

#include <cerrno>

ConsoleView::ConsoleView(platform::StopSignals& signals, std::FILE* out, std::FILE* err)
    : m_signals(signals), m_out(out), m_err(err) {}

void ConsoleView::AppendLogText(const std::string& text) {
    if (!m_shown) {
        m_hidden += ScreenText(text);
        return;
    }
    std::fputs(ScreenText(text).c_str(), m_out);
    std::fflush(m_out);
}

void ConsoleView::Show() {
    if (m_shown)
        return;
    m_shown = true;
    std::fputs(m_hidden.c_str(), m_out);
    std::fflush(m_out);
    m_hidden.clear();
}

void ConsoleView::MessageBox(const std::string& text, const std::string& caption) {
    std::fprintf(m_err, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(m_err);
}

int ConsoleView::RunModal(DialogEvents& dialog) {
    dialog.OnInitDialog();
    if (!m_ended)
        Show();  // where the window view shows its window
    while (!m_ended) {
        pollfd fds[2] = {{m_signals.Fd(), POLLIN, 0}, {m_tasks.Fd(), POLLIN, 0}};
        // An interrupted wait is retried; any other poll error ends the loop with the current
        // result.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((fds[1].revents & POLLIN) != 0)
            m_tasks.RunPending();
        // Tasks run first, and one that ended the dialog skips the close.
        if (!m_ended && (fds[0].revents & POLLIN) != 0 && m_signals.Take())
            dialog.OnBnClickedClose();
    }
    return m_result;
}

void ConsoleView::EndDialog(int result) {
    m_ended = true;
    m_result = result;
}
