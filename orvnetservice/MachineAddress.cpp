#include "orvnetservice/MachineAddress.h"
