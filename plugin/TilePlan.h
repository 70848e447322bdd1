// The tile grid of one Start pass: which output tile goes where, and which input tile the
// mirror maps onto it. Rebuilt at every Start; read only by the tile loop in the same call.
#pragma once

#include "../host/PIFilter.h"

struct TilePlan {
    Rect filterArea;
    int32 areaHeight;
    int32 areaWidth;
    int32 tileHeight;
    int32 tileWidth;
    int32 tileRows;
    int32 tileColumns;
    int32 inOriginV;  // the corner of the filter rectangle the input grid starts from
    int32 inOriginH;
    int32 inStepV;  // signed distance from one input tile edge to the next
    int32 inStepH;
    int32 outOriginTop;  // the output grid starts at the top-left corner and steps forward
    int32 outOriginLeft;
};

// A rectangle whose corners may lie outside the 16-bit range of Rect, before clipping.
struct Rect32 {
    int32 top;
    int32 left;
    int32 bottom;
    int32 right;
};

extern TilePlan tilePlan;

// Tiles are 256 by 256 unless the host suggests a size in both dimensions.
constexpr int32 defaultTileSize = 256;

// Fills tilePlan from the current record and the direction at directionRef.
void planTiles();

// The rectangle spanned by a corner and its opposite, whichever way round they are given.
void makeRect(Rect32* rect, int32 cornerV, int32 cornerH, int32 oppositeV, int32 oppositeH);

// Stores the part of span that lies inside area. Clipping happens before the corners are
// narrowed to 16 bits, so tiles at the far edge of the coordinate range stay exact.
void clipRect(Rect* rect, const Rect32& span, Rect area);
