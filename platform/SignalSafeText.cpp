/*
 * Formats text into a caller's buffer, tracking a length and a truncation flag. Every Add and
 * digit call funnels into the length-taking Add, which copies byte by byte and writes the NUL
 * again after each call.
 */
#include "platform/SignalSafeText.h"

#include <unistd.h>

namespace platform {

TextBuilder::TextBuilder(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
    m_buffer[0] = '\0';
}

TextBuilder& TextBuilder::Add(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // One byte is always kept for the NUL, so a capacity of 4 holds at most 3 characters; the
        // first byte that does not fit sets m_truncated, and the rest are dropped.
        if (m_length + 1 >= m_capacity) {
            m_truncated = true;
            break;
        }
        m_buffer[m_length++] = text[i];
    }
    m_buffer[m_length] = '\0';
    return *this;
}

TextBuilder& TextBuilder::Add(const char* text) { return Add(text, TextLength(text)); }

TextBuilder& TextBuilder::Add(char c) { return Add(&c, 1); }

TextBuilder& TextBuilder::Hex(uint64_t value, int minDigits) { return AddDigits(value, 16, minDigits); }

TextBuilder& TextBuilder::Decimal(uint64_t value, int minDigits) { return AddDigits(value, 10, minDigits); }

TextBuilder& TextBuilder::AddDigits(uint64_t value, unsigned base, int minDigits) {
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[64];
    int count = 0;
    // Digits come out lowest first and are reversed below: Hex(0x2A, 4) gives "A2", is padded to
    // "A200" and is written as "002A". The do-while makes zero give "0".
    do {
        digits[count++] = kDigits[value % base];
        value /= base;
    } while (value != 0 && count < 64);
    while (count < minDigits && count < 64)
        digits[count++] = '0';
    char ordered[64];
    for (int i = 0; i < count; ++i)
        ordered[i] = digits[count - 1 - i];
    return Add(ordered, static_cast<size_t>(count));
}

void TextBuilder::Clear() {
    m_length = 0;
    m_truncated = false;
    m_buffer[0] = '\0';
}

size_t TextLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

bool TextEquals(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool WriteText(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyText(char* buffer, size_t size, const char* text) {
    TextBuilder out(buffer, size);
    out.Add(text);
    return !out.Truncated();
}

}  // namespace platform
