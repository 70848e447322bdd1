// The Start pass: checks and locks the parameter block, then mirrors the filter rectangle tile
// by tile through the host's advanceState. All of the filtering happens inside this one call.
#pragma once

void handleStart();

// Walks tilePlan: requests each tile, mirrors it, reports progress. Stops at the first failure
// and leaves it in resultCode.
void runTiles();
