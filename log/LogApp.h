#pragma once
// One log: formats lines with a time stamp and a level name and hands them to its writer thread.
// Levels: 0 "ERRO", 1 "WARN", 2 "INFO", 3 "DEBU"; a line is written when its level is at most the
// log's level.
#include "log/LogBuffer.h"
#include "platform/Clock.h"
#include "platform/Lock.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class COfstreamManager;
class CLogRecordThread;

// One line while it is built.
struct SLogInfo {
    uint8_t valid;
    uint8_t level;
    char time[22];
    char text[1024];
};

class CLogApp {
public:
    static constexpr uint8_t kDefaultLevel = 2;
    static constexpr uint16_t kMinFileSizeKB = 200;
    static constexpr uint16_t kMaxFileSizeKB = 10240;
    static constexpr uint8_t kMaxFileCount = 100;
    static constexpr size_t kMaxPathLength = 1023;

    // The writer's timing: see CLogBuffer::Get.
    explicit CLogApp(long long waitStepMs = CLogBuffer::kWaitStepMs,
                     uint64_t maxIdleSeconds = CLogBuffer::kMaxIdleSeconds,
                     const platform::SecondsClock& clock = platform::DefaultSecondsClock());
    CLogApp(const CLogApp&) = delete;
    CLogApp& operator=(const CLogApp&) = delete;
    ~CLogApp();

    // Opens the files and starts the writer; throws CLogException (CLogReInitException when open).
    void Init(const char* path, uint16_t usMaxFileSize, uint8_t ucMaxFileCount);
    // Writes every buffered line, stops the writer and closes the files.
    void Uninit();
    bool SetLevel(uint8_t level);
    void Write(uint8_t level, const char* text);

    // Set by Init, kept afterwards.
    const std::string& Path() const { return m_path; }

    // "YYYYMMDD hh:mm:ss:mmm" in local time.
    static void FormatTime(const timespec& now, char (&stamp)[22]);

private:
    static void CreateLogDir(const char* path);

    std::unique_ptr<COfstreamManager> m_output;
    std::unique_ptr<CLogBuffer> m_buffer;
    std::unique_ptr<CLogRecordThread> m_writer;
    uint8_t m_initialised = 0;
    uint8_t m_level = kDefaultLevel;
    CLock_CS m_lock;
    std::string m_path;

    const long long m_waitStepMs;
    const uint64_t m_maxIdleSeconds;
    const platform::SecondsClock& m_clock;
};
