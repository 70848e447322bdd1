// Ways real hosts drive a filter that the other tables do not: tiles as large as the whole
// image, a selection the host blends through itself, Continue called until the requests are
// empty, several runs in one process. One table, checked against the module of this build and
// against the loaded Vorn2.8bf of each width.
#pragma once

#include "host/PIFilter.h"

// Runs every row of the table through entry, each compared with the plain mirror.
void checkHostBehaviours(PluginEntryProc entry);
