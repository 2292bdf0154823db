/*
 * Always reports the crash handlers as installed and does nothing else.
 */
#include "zelkor/StartupHooks.h"

bool InstallCrashHandlers() {
    return true;
}
