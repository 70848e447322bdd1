// The built Vorn2.8bf, loaded once by the Windows loader from beside the test program, the way
// a host loads it.
#pragma once

#include <windows.h>

#include "host/PIFilter.h"

HMODULE vornModule();
PluginEntryProc vornEntry();
