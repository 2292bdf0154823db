#pragma once
// Echoes of executed writes, as a controller sends them: the request's fields repeated at their
// offsets and the controller's i32 result after them.
#include "tests/support/frames/Frames.h"

#include <algorithm>

namespace frames {

// An echo of resultAt + 4 bytes with the result at resultAt; the caller sets the repeated fields.
inline Frame WriteEcho(uint16_t cmd, size_t resultAt, int32_t result) {
    Frame echo(cmd, resultAt + 4);
    echo.I32(resultAt, result);
    return echo;
}

// The echo of a recorded request frame: its payload repeated, the result at resultAt.
inline Frame EchoOf(const Bytes& request, size_t resultAt, int32_t result) {
    Frame echo(U16At(request, 2), std::max(request.size(), resultAt + 4));
    echo.Raw(kHead, Bytes(request.begin() + kHead, request.end()));
    echo.I32(resultAt, result);
    return echo;
}

}  // namespace frames
