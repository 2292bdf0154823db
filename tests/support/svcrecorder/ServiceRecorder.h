#pragma once
// Stand-ins for the service functions (every ORV_ function that the RPC handler calls), for tests
// of what calls them; link this library in place of orvsubscribe. Each stand-in records its call as
// text, "ORV_Name(arg, ...)", with texts quoted, booleans as true/false and outputs as "out"; it
// answers the code the test set, and fills every output whatever the code, with marks that show
// where each one ends up:
//   - integer outputs 11, 12, 13, 14 in argument order, the 16-bit output 21;
//   - text outputs "text"; the program map {1: "text"};
//   - byte blocks their documented size of 'a' (a call's first block), 'b', 'c';
//   - multi-value blocks the whole room the caller must provide ('a'), only for counts that the
//     real function accepts; sampled data 2 channels of 3 values, each value the bytes "aaaa";
//   - the parameter record the one the test set.
// Any thread may call them.
#include "orvnetservice/ParamList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svcrecorder {

// No calls, code 0, the default parameter record (see ParamRecord).
void Reset();
// What every stand-in answers from now on (a plain result gets it converted to its type).
void SetCode(int32_t code);
// id 11, name "name", access 12, actType 13, storeType 1, the value slots 1 (value), 2 (default),
// 3 (minimum) and 4 (maximum) as 32-bit integers.
_SParmProperty ParamRecord();
// What ORV_ParamanGetProps hands out from now on.
void SetParamRecord(const _SParmProperty& record);

std::vector<std::string> Calls();
// The calls since the last Reset, joined by "; ".
std::string CallText();

}  // namespace svcrecorder
