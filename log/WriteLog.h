#pragma once
// The one log call of the system. Levels: 0 "ERRO", 1 "WARN", 2 "INFO", 3 "DEBU".
// Lines reach the library log that TCPInit opens; without an open log they are dropped.
#include <cstdint>

void WriteLog(uint8_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
