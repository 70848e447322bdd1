// The filter side of the host interface: selectors, filter result codes, the callbacks a filter
// calls, the FilterRecord, and the entry point's signature.
// Only the fields a filter of this kind uses are named; the bytes between them keep the host's
// offsets and must never be read or written.
#pragma once

#include "PIGeneral.h"

enum : int16 {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

enum : OSErr {
    filterBadParameters = -30100,
    filterBadMode = -30101,
};

typedef void(PI_CDECL* ProgressProc)(int32 done, int32 total);
typedef OSErr(PI_CDECL* AdvanceStateProc)(void);

struct FilterRecord {
    uint8_t reserved0[8];
    ProgressProc progressProc;
    BufferID parameters;
    uint8_t reserved16[4];
    int16 planes;
    Rect filterRect;
    uint8_t reserved30[14];
    int32 maxSpace;
    int32 bufferSpace;
    Rect inRect;
    int16 inLoPlane;
    int16 inHiPlane;
    Rect outRect;
    int16 outLoPlane;
    int16 outHiPlane;
    void* inData;
    int32 inRowBytes;
    void* outData;
    int32 outRowBytes;
    uint8_t reserved92[4];
    Rect maskRect;
    uint8_t reserved104[24];
    int16 imageMode;
    uint8_t reserved130[58];
    PlatformData* platformData;
    BufferProcs* bufferProcs;
    uint8_t reserved196[28];
    AdvanceStateProc advanceState;
    uint8_t reserved228[112];
    int16 outTileHeight;
    int16 outTileWidth;
};

// The plug-in's one export. record is an AboutRecord for filterSelectorAbout and a FilterRecord
// otherwise; data is the host's and never touched; the result is written before returning.
typedef void(PI_CDECL* PluginEntryProc)(int16 selector, void* record, intptr_t* data,
                                        int16* result);

PI_CHECK_OFFSET(FilterRecord, progressProc, 8);
PI_CHECK_OFFSET(FilterRecord, parameters, 12);
PI_CHECK_OFFSET(FilterRecord, planes, 20);
PI_CHECK_OFFSET(FilterRecord, filterRect, 22);
PI_CHECK_OFFSET(FilterRecord, maxSpace, 44);
PI_CHECK_OFFSET(FilterRecord, bufferSpace, 48);
PI_CHECK_OFFSET(FilterRecord, inRect, 52);
PI_CHECK_OFFSET(FilterRecord, inLoPlane, 60);
PI_CHECK_OFFSET(FilterRecord, inHiPlane, 62);
PI_CHECK_OFFSET(FilterRecord, outRect, 64);
PI_CHECK_OFFSET(FilterRecord, outLoPlane, 72);
PI_CHECK_OFFSET(FilterRecord, outHiPlane, 74);
PI_CHECK_OFFSET(FilterRecord, inData, 76);
PI_CHECK_OFFSET(FilterRecord, inRowBytes, 80);
PI_CHECK_OFFSET(FilterRecord, outData, 84);
PI_CHECK_OFFSET(FilterRecord, outRowBytes, 88);
PI_CHECK_OFFSET(FilterRecord, maskRect, 96);
PI_CHECK_OFFSET(FilterRecord, imageMode, 128);
PI_CHECK_OFFSET(FilterRecord, platformData, 188);
PI_CHECK_OFFSET(FilterRecord, bufferProcs, 192);
PI_CHECK_OFFSET(FilterRecord, advanceState, 224);
PI_CHECK_OFFSET(FilterRecord, outTileHeight, 340);
PI_CHECK_OFFSET(FilterRecord, outTileWidth, 342);
