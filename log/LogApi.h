#pragma once
// The way into the logs: at most six open logs, one per path, addressed by the pointer that
// LogInitialize hands out. Pointers that are not open are ignored.
#include <cstdint>

class CLogApp;

// False, with the reason on standard error, when the log cannot be opened; *log is then unchanged.
bool LogInitialize(CLogApp** log, const char* path, uint16_t usMaxFileSize, uint8_t ucMaxFileCount);
// Writes every buffered line, closes the log and deletes it.
void LogUninitialize(CLogApp* log);
// Levels 0..3; false for a higher level or a log that is not open.
bool LogSetLevel(CLogApp* log, uint8_t level);
// Formats into 1024 bytes (longer text is cut) and writes the line.
void LogWrite(CLogApp* log, uint8_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The library log that WriteLog writes to: null at start; closing the log leaves the value.
CLogApp* GetLibraryLog();
void SetLibraryLog(CLogApp* log);
