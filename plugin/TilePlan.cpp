// The grid: output tiles run from the top-left corner of the filter rectangle; input tiles run
// from the corner the mirror maps it onto, in the opposite direction along each mirrored axis.
#include "TilePlan.h"

#include <algorithm>

#include "ModuleState.h"

TilePlan tilePlan;

namespace {

// A coordinate that lies outside the range of a Rect saturates at its edge.
int16 saturate16(int32 coordinate) {
    return static_cast<int16>(std::min<int32>(std::max<int32>(coordinate, INT16_MIN), INT16_MAX));
}

// Rounds up for the positive sizes the grid deals with.
int32 tilesAlong(int32 length, int32 tileLength) { return (length + tileLength - 1) / tileLength; }

}  // namespace

void planTiles() {
    const FilterRecord* record = currentFilterRecord();
    TilePlan& plan = tilePlan;
    plan.filterArea = record->filterRect;
    plan.areaHeight = int32{plan.filterArea.bottom} - plan.filterArea.top;
    plan.areaWidth = int32{plan.filterArea.right} - plan.filterArea.left;
    plan.outOriginTop = plan.filterArea.top;
    plan.outOriginLeft = plan.filterArea.left;

    // A suggestion counts only when both sides are at least one pixel.
    bool hostSuggestsTile = record->outTileHeight > 0 && record->outTileWidth > 0;
    plan.tileHeight = hostSuggestsTile ? record->outTileHeight : defaultTileSize;
    plan.tileWidth = hostSuggestsTile ? record->outTileWidth : defaultTileSize;
    plan.tileHeight = std::min(plan.tileHeight, plan.areaHeight);
    plan.tileWidth = std::min(plan.tileWidth, plan.areaWidth);

    Direction direction = *directionRef;
    bool mirrorsRows = direction != directionHorizontal;   // top-bottom
    bool mirrorsColumns = direction != directionVertical;  // left-right
    plan.inOriginV = mirrorsRows ? plan.filterArea.bottom : plan.filterArea.top;
    plan.inOriginH = mirrorsColumns ? plan.filterArea.right : plan.filterArea.left;
    plan.inStepV = mirrorsRows ? -plan.tileHeight : plan.tileHeight;
    plan.inStepH = mirrorsColumns ? -plan.tileWidth : plan.tileWidth;

    // An empty filter rectangle has no tiles at all.
    bool empty = plan.areaHeight <= 0 || plan.areaWidth <= 0;
    plan.tileRows = empty ? 0 : tilesAlong(plan.areaHeight, plan.tileHeight);
    plan.tileColumns = empty ? 0 : tilesAlong(plan.areaWidth, plan.tileWidth);
}

void makeRect(Rect32* rect, int32 cornerV, int32 cornerH, int32 oppositeV, int32 oppositeH) {
    rect->top = std::min(cornerV, oppositeV);
    rect->bottom = std::max(cornerV, oppositeV);
    rect->left = std::min(cornerH, oppositeH);
    rect->right = std::max(cornerH, oppositeH);
}

void clipRect(Rect* rect, const Rect32& span, Rect area) {
    // An empty or inverted intersection stays empty or inverted.
    rect->top = saturate16(std::max(span.top, int32{area.top}));
    rect->left = saturate16(std::max(span.left, int32{area.left}));
    rect->bottom = saturate16(std::min(span.bottom, int32{area.bottom}));
    rect->right = saturate16(std::min(span.right, int32{area.right}));
}
