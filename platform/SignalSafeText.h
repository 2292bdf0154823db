#pragma once
// Text built in a caller's fixed buffer without allocating and without stdio, so that a crash
// handler can format its lines. Text that does not fit is cut; the buffer always ends in a NUL.
#include <cstddef>
#include <cstdint>

namespace platform {

class TextBuilder {
public:
    // The buffer must outlive the builder; capacity counts the terminating NUL and must be at least 1.
    TextBuilder(char* buffer, size_t capacity);
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    TextBuilder& Add(const char* text);
    TextBuilder& Add(const char* text, size_t length);
    TextBuilder& Add(char c);
    // Capital hexadecimal digits, zero-filled to at least minDigits; wider values keep every digit.
    TextBuilder& Hex(uint64_t value, int minDigits);
    // Decimal digits, zero-filled to at least minDigits.
    TextBuilder& Decimal(uint64_t value, int minDigits = 1);
    void Clear();

    const char* c_str() const { return m_buffer; }
    size_t size() const { return m_length; }
    // True once something did not fit.
    bool Truncated() const { return m_truncated; }

private:
    TextBuilder& AddDigits(uint64_t value, unsigned base, int minDigits);

    char* const m_buffer;
    const size_t m_capacity;
    size_t m_length = 0;
    bool m_truncated = false;
};

// A builder with its own buffer of N bytes.
template <size_t N>
class FixedText : public TextBuilder {
public:
    FixedText() : TextBuilder(m_storage, N) {}

private:
    char m_storage[N];
};

// Length of a NUL-terminated text (strlen is not promised to be safe in a signal handler).
size_t TextLength(const char* text);
// Whether two NUL-terminated texts are equal.
bool TextEquals(const char* a, const char* b);
// Writes all length bytes of text to fd, going on after short writes; false when a write fails.
bool WriteText(int fd, const char* text, size_t length);
// Copies text into a buffer of size bytes, cut to fit and NUL-terminated; false when it was cut.
bool CopyText(char* buffer, size_t size, const char* text);

}  // namespace platform
