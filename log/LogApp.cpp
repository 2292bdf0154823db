/*
 * Builds one log and feeds it lines. Init checks the file size and count limits, creates the log's
 * directory, then builds the file output, the byte ring and the writer thread that joins them,
 * opens the files and starts the thread; only then does the log count as open. Write stamps each
 * line with local time and a level name and puts it in the ring under the log's lock, and the
 * writer thread later moves it to the files. Uninit stops the writer before it frees the ring and
 * the output, so lines already buffered still reach the files.
 */
#include "log/LogApp.h"

#include "log/LogException.h"
#include "log/LogRecordThread.h"
#include "log/OstreamManager.h"
#include "platform/Dir.h"

#include <cstring>

namespace {

// Indexed by level 0..3; every name is exactly four characters, which Write relies on when it
// copies four bytes.
const char* const kLevelNames[] = {"ERRO", "WARN", "INFO", "DEBU"};
constexpr uint8_t kLevelCount = 4;

// Zero-filled decimal of exactly width digits.
char* PutDigits(char* out, unsigned value, int width) {
    // Fills from the last digit backwards, so 7 at width 3 gives "007"; digits beyond the width
    // are dropped, so 2024 at width 2 gives "24".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

CLogApp::CLogApp(long long waitStepMs, uint64_t maxIdleSeconds, const platform::SecondsClock& clock)
    : m_waitStepMs(waitStepMs), m_maxIdleSeconds(maxIdleSeconds), m_clock(clock) {}

CLogApp::~CLogApp() {
    Uninit();
}

void CLogApp::CreateLogDir(const char* path) {
    if (path == nullptr)
        throw CLogException("the path is null");
    if (strlen(path) > kMaxPathLength)
        throw CLogException("the path length is too long");
    const char* sep = strrchr(path, platform::kPathSeparator);
    if (sep == nullptr)
        return;
    // A file right under the root has the root as its directory.
    std::string dir(path, sep == path ? 1 : static_cast<size_t>(sep - path));
    if (!platform::MakeDirectory(dir))
        throw CLogException("can not create log dir");
}

void CLogApp::Init(const char* path, uint16_t usMaxFileSize, uint8_t ucMaxFileCount) {
    CAutoCriticalSection guard(&m_lock);
    if (m_initialised)
        throw CLogReInitException("the log interface already inited");
    if (usMaxFileSize > kMaxFileSizeKB || usMaxFileSize < kMinFileSizeKB)
        throw CLogException("param usMaxFileSize invaild");
    if (ucMaxFileCount == 0 || ucMaxFileCount > kMaxFileCount)
        throw CLogException("param ucMaxFileCount invaild");
    CreateLogDir(path);

    m_path = path;
    // The writer holds plain pointers to the output and the ring, so both are built first; Open
    // runs before Start, so a failing Open throws before any thread exists.
    m_output.reset(new COfstreamManager);
    m_buffer.reset(new CLogBuffer(CLogBuffer::kCapacity, m_waitStepMs, m_maxIdleSeconds, m_clock));
    m_writer.reset(new CLogRecordThread(m_buffer.get(), m_output.get()));
    m_output->Open(m_path, usMaxFileSize, ucMaxFileCount);
    m_writer->Start("LogRecordThread");
    // Set last, so any throw above leaves SetLevel and Write ignoring the log.
    m_initialised = 1;
}

void CLogApp::Uninit() {
    CAutoCriticalSection guard(&m_lock);
    // The writer goes first because it still points at the ring and the output; its Stop drains
    // the ring into the files.
    if (m_writer) {
        m_writer->Stop();
        m_writer.reset();
    }
    m_buffer.reset();
    m_output.reset();
    m_initialised = 0;
}

bool CLogApp::SetLevel(uint8_t level) {
    CAutoCriticalSection guard(&m_lock);
    if (!m_initialised || level >= kLevelCount)
        return false;
    m_level = level;
    return true;
}

void CLogApp::FormatTime(const timespec& now, char (&stamp)[22]) {
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char* p = stamp;
    p = PutDigits(p, static_cast<unsigned>(local.tm_year + 1900), 4);
    p = PutDigits(p, static_cast<unsigned>(local.tm_mon + 1), 2);
    p = PutDigits(p, static_cast<unsigned>(local.tm_mday), 2);
    *p++ = ' ';
    p = PutDigits(p, static_cast<unsigned>(local.tm_hour), 2);
    *p++ = ':';
    p = PutDigits(p, static_cast<unsigned>(local.tm_min), 2);
    *p++ = ':';
    p = PutDigits(p, static_cast<unsigned>(local.tm_sec), 2);
    *p++ = ':';
    p = PutDigits(p, static_cast<unsigned>(now.tv_nsec / 1000000), 3);
    *p = '\0';
}

void CLogApp::Write(uint8_t level, const char* text) {
    CAutoCriticalSection guard(&m_lock);
    if (!m_initialised || level > m_level)
        return;

    SLogInfo info;
    info.valid = 1;
    info.level = level;
    // Date, time and milliseconds from one reading, so the stamp never mixes two seconds.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    FormatTime(now, info.time);
    size_t textLength = strnlen(text, sizeof info.text - 1);
    memcpy(info.text, text, textLength);
    info.text[textLength] = '\0';

    // Room for the 21-character stamp, the 8 bytes of " [NAME] ", up to 1023 text bytes and CR LF:
    // at most 1053 bytes, which also fits the uint16_t length passed to Put.
    char line[sizeof info.time + 8 + sizeof info.text + 2];
    char* p = line;
    memcpy(p, info.time, 21);
    p += 21;
    memcpy(p, " [", 2);
    memcpy(p + 2, kLevelNames[info.level], 4);
    memcpy(p + 6, "] ", 2);
    p += 8;
    memcpy(p, info.text, textLength);
    p += textLength;
    *p++ = '\r';
    *p++ = '\n';
    // When the ring lacks room, Put stores nothing and the line is not written.
    m_buffer->Put(line, static_cast<uint16_t>(p - line));
}
