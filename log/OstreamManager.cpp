/*
 * Writes the log into numbered files and keeps the current number in an ini index, so a restart
 * goes on with the same file. Open splits the path, reads the number and that file's present size,
 * and opens it for appending. GetStream counts every write; once the count has reached the limit
 * it moves to the next number, or at the last number shifts the whole series down one and reuses
 * that number, starting the file empty.
 */
#include "log/OstreamManager.h"

#include "log/LogException.h"
#include "platform/Dir.h"
#include "platform/Ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

const char kIndexSection[] = "LOG_INFO";
const char kIndexKey[] = "LOG_FILE_NO";

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

void COfstreamManager::Open(const std::string& path, uint16_t usMaxFileSize, uint8_t ucMaxFileCount) {
    m_maxFileSize = static_cast<uint32_t>(usMaxFileSize) * 1024;
    m_maxFileCount = ucMaxFileCount;

    size_t sep = path.rfind(platform::kPathSeparator);
    if (sep == std::string::npos) {
        m_dir = std::string(".") + platform::kPathSeparator;
        m_baseName = path;
    } else {
        m_dir = path.substr(0, sep + 1);
        m_baseName = path.substr(sep + 1);
    }
    // With '/' as separator, "/var/app" gives the files "/var/app_00.LOG" onwards and the index
    // "/var/.app_LOG_INFO.ini".
    m_indexPath = m_dir + "." + m_baseName + "_LOG_INFO.ini";

    // Without file 00 the series starts again from 0.
    if (!Exists(m_indexPath) || !Exists(GetFileName(0))) {
        if (!platform::IniWriteString(m_indexPath, kIndexSection, kIndexKey, "0"))
            throw CLogException("can not create *.ini for log");
    }

    m_fileNo = static_cast<uint32_t>(platform::IniReadInt(m_indexPath, kIndexSection, kIndexKey, 0));
    struct stat st;
    m_fileSize = stat(GetFileName(m_fileNo).c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    OpenCurrent();
}

std::ostream& COfstreamManager::GetStream(uint32_t length) {
    if (m_fileSize >= m_maxFileSize) {
        m_file.close();
        // With a count of 3 and file 02 full: 00 is removed, 01 becomes 00, 02 becomes 01, the
        // number stays 2 and a fresh 02 is opened.
        if (m_fileNo + 1 >= m_maxFileCount)
            ShiftFiles();
        NextFileNo();
        OpenNewFile();
    }
    m_fileSize += length;
    return m_file;
}

std::string COfstreamManager::GetFileName(uint32_t n) const {
    char number[16];
    snprintf(number, sizeof number, "%02u", n);
    return m_dir + m_baseName + "_" + number + ".LOG";
}

// Drops file 00 and moves every other file one number down.
void COfstreamManager::ShiftFiles() {
    std::remove(GetFileName(0).c_str());
    for (uint32_t i = 1; i < m_maxFileCount; ++i) {
        std::string from = GetFileName(i);
        if (Exists(from))
            std::rename(from.c_str(), GetFileName(i - 1).c_str());
    }
}

void COfstreamManager::NextFileNo() {
    if (m_fileNo + 1 < m_maxFileCount)
        ++m_fileNo;
    platform::IniWriteString(m_indexPath, kIndexSection, kIndexKey, std::to_string(m_fileNo));
}

void COfstreamManager::OpenNewFile() {
    m_fileSize = 0;
    // Removed first because the file is opened in append mode.
    std::remove(GetFileName(m_fileNo).c_str());
    OpenCurrent();
}

void COfstreamManager::OpenCurrent() {
    m_file.close();
    m_file.clear();
    m_file.open(GetFileName(m_fileNo), std::ios::out | std::ios::app | std::ios::binary);
}
