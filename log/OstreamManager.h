#pragma once
// Log file output: a numbered series of files of bounded size, reused in rotation, and a hidden index
// file that remembers the current number.
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

class COstreamManager {
public:
    virtual ~COstreamManager() = default;
    // The stream on which the next length bytes are to be written.
    virtual std::ostream& GetStream(uint32_t length) = 0;
};

class COfstreamManager : public COstreamManager {
public:
    // path: directory and base name; files are <dir><base>_NN.LOG, the index <dir>.<base>_LOG_INFO.ini.
    // Throws CLogException when the index cannot be created.
    void Open(const std::string& path, uint16_t usMaxFileSize, uint8_t ucMaxFileCount);
    // Rotates first when the current file is full, so a file may exceed the maximum by one write.
    std::ostream& GetStream(uint32_t length) override;

    std::string GetFileName(uint32_t n) const;
    const std::string& IndexPath() const { return m_indexPath; }

private:
    void ShiftFiles();
    void NextFileNo();
    void OpenNewFile();
    void OpenCurrent();

    std::string m_dir;
    std::string m_baseName;
    std::string m_indexPath;
    uint32_t m_maxFileSize = 0;
    uint8_t m_maxFileCount = 0;
    uint32_t m_fileNo = 0;
    uint32_t m_fileSize = 0;
    std::ofstream m_file;
};
