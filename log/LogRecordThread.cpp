/*
 * Runs the log's writer thread. Run loops on the ring's Get, which waits while the ring is empty,
 * and writes each chunk to the output's stream with a flush. After Stop sets m_stop and wakes the
 * ring, the loop ends and Take drains what is left without waiting.
 */
#include "log/LogRecordThread.h"

#include "log/LogBuffer.h"
#include "log/LogException.h"
#include "log/OstreamManager.h"

CLogRecordThread::CLogRecordThread(CLogBuffer* buffer, COstreamManager* output)
    : m_buffer(buffer), m_output(output) {}

CLogRecordThread::~CLogRecordThread() {
    Stop();
}

void CLogRecordThread::Start(const char* name) {
    m_thread.reset(new CWin32Thread);
    // The thread object is dropped on failure, so a later Stop returns at once.
    if (!m_thread->Init(&CLogRecordThread::ThreadMain, this, nullptr) || !m_thread->Start(name)) {
        m_thread.reset();
        throw CLogException("start log record thread failed");
    }
}

void CLogRecordThread::Stop() {
    if (!m_thread)
        return;
    m_stop = true;
    if (m_buffer)
        m_buffer->Wake();
    m_thread->Join();
    m_thread.reset();
}

void CLogRecordThread::ThreadMain(void* self) {
    static_cast<CLogRecordThread*>(self)->Run();
}

void CLogRecordThread::Run() {
    if (m_buffer == nullptr || m_output == nullptr) {
        m_stop = true;
        return;
    }
    while (!m_stop) {
        // Reset on each pass, since Get replaces it with the number of bytes taken.
        uint32_t length = kChunkSize;
        m_buffer->Get(m_chunk, &length);
        if (length > 0)
            WriteChunk(length);
    }
    // Nothing buffered is lost at stop.
    for (;;) {
        uint32_t length = kChunkSize;
        m_buffer->Take(m_chunk, &length);
        if (length == 0)
            break;
        WriteChunk(length);
    }
}

void CLogRecordThread::WriteChunk(uint32_t length) {
    std::ostream& stream = m_output->GetStream(length);
    stream.write(m_chunk, length);
    stream.flush();
}
