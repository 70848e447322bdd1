// On failure the parameter block stays locked and the request rectangles keep the failing
// tile's values; only a pass that finished every tile unlocks the block and asks for no more.
#include "StartPass.h"

#include "ErrorMessages.h"
#include "MirrorKernels.h"
#include "ModuleState.h"
#include "TileLookahead.h"
#include "TilePlan.h"

namespace {

// The input tile the mirror maps onto output tile (row, column).
void inputRectOf(int32 row, int32 column, Rect* rect) {
    const TilePlan& plan = tilePlan;
    Rect32 span;
    makeRect(&span, plan.inOriginV + row * plan.inStepV, plan.inOriginH + column * plan.inStepH,
             plan.inOriginV + (row + 1) * plan.inStepV,
             plan.inOriginH + (column + 1) * plan.inStepH);
    clipRect(rect, span, plan.filterArea);
}

void requestTile(int32 row, int32 column) {
    FilterRecord* record = currentFilterRecord();
    const TilePlan& plan = tilePlan;
    inputRectOf(row, column, &record->inRect);
    Rect32 span;
    makeRect(&span, plan.outOriginTop + row * plan.tileHeight,
             plan.outOriginLeft + column * plan.tileWidth,
             plan.outOriginTop + (row + 1) * plan.tileHeight,
             plan.outOriginLeft + (column + 1) * plan.tileWidth);
    clipRect(&record->outRect, span, plan.filterArea);

    // Every tile comes with all of its planes, interleaved, in one request.
    int16 lastPlane = static_cast<int16>(record->planes - 1);
    record->inLoPlane = 0;
    record->inHiPlane = lastPlane;
    record->outLoPlane = 0;
    record->outHiPlane = lastPlane;
}

// Tells the kernel which input tile follows this one, so that it can fetch it ahead.
void announceNextTile(int32 row, int32 column) {
    const TilePlan& plan = tilePlan;
    bool lastInRow = column + 1 == plan.tileColumns;
    tileLookahead.hasNext = !lastInRow || row + 1 < plan.tileRows;
    if (tileLookahead.hasNext) {
        inputRectOf(lastInRow ? row + 1 : row, lastInRow ? 0 : column + 1,
                    &tileLookahead.nextInRect);
    }
}

void mirrorCurrentTile() {
    FilterRecord* record = currentFilterRecord();
    switch (record->imageMode) {
        case plugInModeGrayScale:
        case plugInModeRGBColor:
            mirrorTile8(record->inData, record->outData);
            break;
        case plugInModeGray16:
        case plugInModeRGB48:
            mirrorTile16(record->inData, record->outData);
            break;
        default:
            resultCode = filterBadMode;
            break;
    }
}

// A request rectangle of all zeros tells the host no more data is wanted.
void requestNoMoreData() {
    FilterRecord* record = currentFilterRecord();
    record->inRect = Rect{0, 0, 0, 0};
    record->outRect = record->inRect;
    record->maskRect = record->inRect;
}

// The tiles left to right, then top to bottom; returns at the first failure.
void walkTiles() {
    FilterRecord* record = currentFilterRecord();
    const TilePlan& plan = tilePlan;
    int32 tilesDone = 0;
    int32 tilesTotal = plan.tileRows * plan.tileColumns;
    for (int32 row = 0; row < plan.tileRows; ++row) {
        for (int32 column = 0; column < plan.tileColumns; ++column) {
            requestTile(row, column);
            resultCode = record->advanceState();
            if (resultCode != noErr) {
                return;
            }
            announceNextTile(row, column);
            mirrorCurrentTile();
            if (resultCode != noErr) {
                return;
            }
            ++tilesDone;
            record->progressProc(tilesDone, tilesTotal);
        }
    }
}

}  // namespace

void handleStart() {
    FilterRecord* record = currentFilterRecord();
    platformRef = record->platformData;
    if (record->parameters == nullptr) {
        showParameterMessage();
        resultCode = errorAlreadyShown;
        return;
    }
    directionRef =
        reinterpret_cast<Direction*>(record->bufferProcs->lockProc(record->parameters, false));
    if (directionRef == nullptr || !isValidDirection(*directionRef)) {
        showParameterMessage();
        resultCode = errorAlreadyShown;
        return;
    }
    planTiles();
    runTiles();
    if (resultCode != noErr) {
        return;
    }
    record->bufferProcs->unlockProc(record->parameters);
    requestNoMoreData();
}

void runTiles() {
    resetTileLookahead();
    walkTiles();
    resetTileLookahead();
}
