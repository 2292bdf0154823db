#pragma once
// The process-wide handlers that start-up installs.

// Installs the handlers that record a crash from here on; the dialog calls it first thing when
// it opens. Returns whether they could be installed.
bool InstallCrashHandlers();
