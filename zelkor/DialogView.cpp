/*
 * Drops each CR that comes directly before an LF; a lone CR, or a CR at the end, stays.
 */
#include "zelkor/DialogView.h"

std::string ScreenText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        shown += text[i];
    }
    return shown;
}
