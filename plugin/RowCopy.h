// A tile's rows copied unchanged, for the top-bottom mirror, which moves whole rows. Reads
// exactly rowBytes bytes of each source row and writes as many to its destination row, never
// one outside them; source and destination never overlap.
#pragma once

#include "RowStores.h"

typedef void (*RowCopier)(const TileRows& tile);

// Plain stores copy with memcpy, fetching the source ahead with SSE2; streaming stores need SSE2
// and fall back to memcpy without it.
RowCopier rowCopierFor(RowInstructions limit, RowStores stores);
