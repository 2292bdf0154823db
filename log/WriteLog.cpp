#include "log/WriteLog.h"

#include "log/LogApi.h"

#include <boost/assert.hpp>

#include <cstdarg>
#include <cstdio>

void WriteLog(uint8_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text is never used as a format again: a '%' in it reaches the file as it is.
    LogWrite(GetLibraryLog(), level, "%s", text);
}

// A failed assertion is logged and the program goes on.
namespace boost {

void assertion_failed(char const* expr, char const* function, char const* file, long line) {
    WriteLog(0, "%s-%s-line%d:%s assert failed!", file, function, static_cast<int>(line), expr);
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line) {
    WriteLog(0, "%s-%s-line%d:%s assert failed! %s", file, function, static_cast<int>(line), expr, msg);
}

}  // namespace boost
