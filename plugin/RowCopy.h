// One row copied unchanged, for the top-bottom mirror, which moves whole rows. Reads exactly
// bytes bytes from source and writes as many to destination, never one outside them; the two
// rows never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RowStores.h"

typedef void (*RowCopier)(const uint8_t* source, uint8_t* destination, size_t bytes);

// Plain stores copy with memcpy; streaming stores need SSE2 and fall back to memcpy without it.
RowCopier rowCopierFor(RowInstructions limit, RowStores stores);
