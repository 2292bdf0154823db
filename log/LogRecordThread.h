#pragma once
// The log's writer: moves buffered lines to the file output in chunks on a thread of its own.
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CLogBuffer;
class COstreamManager;

class CLogRecordThread {
public:
    static constexpr uint32_t kChunkSize = 10240;

    CLogRecordThread(CLogBuffer* buffer, COstreamManager* output);
    CLogRecordThread(const CLogRecordThread&) = delete;
    CLogRecordThread& operator=(const CLogRecordThread&) = delete;
    ~CLogRecordThread();

    // Throws CLogException when the thread cannot be started.
    void Start(const char* name);
    // Wakes the writer, lets it write every line still buffered, and joins it.
    void Stop();

private:
    static void ThreadMain(void* self);
    void Run();
    void WriteChunk(uint32_t length);

    std::unique_ptr<CWin32Thread> m_thread;
    std::atomic<bool> m_stop{false};
    CLogBuffer* m_buffer;
    COstreamManager* m_output;
    char m_chunk[kChunkSize];
};
