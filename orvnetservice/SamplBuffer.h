#pragma once
// Ring of 32-bit sampled values. It holds at most capacity - 1 values; a write that would fill it
// drops the oldest values instead.
#include <cstdint>
#include <memory>

class SamplBuffer {
public:
    SamplBuffer() = default;
    SamplBuffer(const SamplBuffer&) = delete;
    SamplBuffer& operator=(const SamplBuffer&) = delete;
    SamplBuffer(SamplBuffer&&) = default;
    SamplBuffer& operator=(SamplBuffer&&) = default;

    // Allocates room for capacity values: 0; -1 (no storage) for 2^30 or more or a failed allocation.
    int Init(uint32_t capacity);
    // Empties the ring; the storage is kept.
    void Clear();
    // Releases the storage; the ring then takes and gives nothing.
    void Free();
    uint32_t Count() const;
    uint32_t Capacity() const { return m_capacity; }

    // Appends n values: 0; 1 when older values were dropped to make room; -1 without source or
    // storage; -2 with capacity 0.
    int Write(const int32_t* source, uint32_t n);
    // Takes up to n values, oldest first, and sets n to the number taken: 0; -2 (n = 0) when
    // empty; -1 without target or storage; -2 with capacity 0.
    int Read(int32_t* target, uint32_t& n);

private:
    std::unique_ptr<int32_t[]> m_values;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_capacity = 0;
};
