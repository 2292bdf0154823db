#pragma once
// Result codes of the machine layer's accessors, handed on to clients.
#include <cstdint>

enum : int32_t {
    ORV_OK = 0,
    ORV_ERR_NO_MACHINE = 1001,
    ORV_ERR_NO_DATA = 1002,       // no data yet; also the controller information is missing
    ORV_ERR_RANGE = 1011,         // argument out of range
    ORV_ERR_EXCEPTION = 1012,     // a standard exception caught inside a cache
    ORV_ERR_NO_BUFFER = 1014,
    ORV_ERR_NOT_POLLED = 1015,    // outside the configured (polled) range
    ORV_ERR_NO_REGLIST = 1100,
    ORV_ERR_NO_VARLIST = 1101,
    ORV_ERR_NO_MACROLIST = 1102,
    ORV_ERR_NO_PARAMLIST = 1103,
    ORV_ERR_NO_NCOBJLIST = 1104,  // also the verification queue
    ORV_ERR_NO_PROGLIST = 1105,
    ORV_ERR_NO_SYSDATA = 1106,    // the controller's system block has not arrived
    ORV_ERR_NO_TOOLLIST = 1107,
    ORV_ERR_NO_AXIS = 1200,       // axis record or axis constant not cached
    ORV_ERR_NO_CHANNEL = 1201,
    ORV_ERR_NO_VAR_RANGE = 1202,  // no configured range for the variable type
    ORV_ERR_NO_PROG = 1204,
    ORV_ERR_CRDS_TYPE = -2,       // coordinate type that maps to no variable
};
