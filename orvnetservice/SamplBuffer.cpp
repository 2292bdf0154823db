/*
 * Keeps the values in one heap array, with read and write indexes that wrap at m_capacity. Equal
 * indexes mean empty, so one slot stays unused, and Write moves m_read forward over the values it
 * overwrites.
 */
#include "orvnetservice/SamplBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

int SamplBuffer::Init(uint32_t capacity) {
    Free();
    if (capacity >= (1u << 30))
        return -1;
    m_values.reset(new (std::nothrow) int32_t[capacity]);
    if (!m_values)
        return -1;
    m_capacity = capacity;
    return 0;
}

void SamplBuffer::Clear() { m_read = m_write = 0; }

void SamplBuffer::Free() {
    m_values.reset();
    m_read = m_write = m_capacity = 0;
}

uint32_t SamplBuffer::Count() const {
    if (m_read == m_write)
        return 0;
    if (m_read < m_write)
        return m_write - m_read;
    // Wrapped case: capacity 8, read 6 and write 2 hold 8 + 2 − 6 = 4 values.
    return m_capacity + m_write - m_read;
}

int SamplBuffer::Write(const int32_t* source, uint32_t n) {
    if (source == nullptr || !m_values)
        return -1;
    if (m_capacity == 0)
        return -2;
    if (n == 0)
        return 0;
    int result = 0;
    if (n >= m_capacity) {
        // Only the newest capacity - 1 values can stay.
        source += n - (m_capacity - 1);
        n = m_capacity - 1;
        result = 1;
    }
    if (static_cast<uint64_t>(Count()) + n >= m_capacity) {
        // The read index moves to just past the new end: with capacity 8 and write 5 holding 5
        // values, n 4 sets read to (5 + 4 + 1) % 8 = 2 and write to 1, leaving 7 values.
        m_read = static_cast<uint32_t>((static_cast<uint64_t>(m_write) + n + 1) % m_capacity);
        result = 1;
    }
    const uint32_t first = std::min(n, m_capacity - m_write);
    std::memcpy(m_values.get() + m_write, source, first * sizeof(int32_t));
    // The second copy is the part that wraps to the array's start; it is empty when n fits before
    // the end.
    std::memcpy(m_values.get(), source + first, (n - first) * sizeof(int32_t));
    m_write = static_cast<uint32_t>((static_cast<uint64_t>(m_write) + n) % m_capacity);
    return result;
}

int SamplBuffer::Read(int32_t* target, uint32_t& n) {
    if (target == nullptr || !m_values)
        return -1;
    if (m_capacity == 0)
        return -2;
    const uint32_t count = Count();
    if (count == 0) {
        n = 0;
        return -2;
    }
    n = std::min(n, count);
    const uint32_t first = std::min(n, m_capacity - m_read);
    std::memcpy(target, m_values.get() + m_read, first * sizeof(int32_t));
    std::memcpy(target + first, m_values.get(), (n - first) * sizeof(int32_t));
    m_read = static_cast<uint32_t>((static_cast<uint64_t>(m_read) + n) % m_capacity);
    return 0;
}
