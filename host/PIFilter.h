// The filter side of the host interface: selectors, filter result codes, the callbacks a filter
// calls, the FilterRecord, and the entry point's signature.
// The fields the module uses are the ones whose offsets are checked at the end; the others are
// declared for the room they take at each width and are never read or written.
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

// The record the host passes with every selector but About. The host packs it to 4 bytes at
// both widths: a pointer after a 4-byte field is not moved to an 8-byte boundary. Fields the
// module never uses are declared only for the room they take; their contents are the host's.
#pragma pack(push, 4)
struct FilterRecord {
    uint8_t reservedAtStart[4];
    void* abortProc;
    ProgressProc progressProc;
    BufferID parameters;
    uint8_t reservedAfterParameters[4];
    int16 planes;
    Rect filterRect;
    uint8_t reservedAfterFilterRect[14];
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
    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData;
    int32 maskRowBytes;
    uint8_t backColor[4];
    uint8_t foreColor[4];
    uint32_t hostSig;
    void* hostProcs;
    int16 imageMode;
    int32 imageHRes;
    int32 imageVRes;
    int16 floatCoord[2];
    int16 wholeSize[2];
    int32 monitor[10];
    PlatformData* platformData;
    BufferProcs* bufferProcs;
    void* resourceProcs;
    void* processEvent;
    void* displayPixels;
    void* handleProcs;
    Boolean reservedFlags[2];
    int16 wantLayout;
    int16 filterCase;
    int16 dummyPlaneValue;
    void* premiereHook;
    AdvanceStateProc advanceState;
    // The host's later fields, up to the tile suggestion: 4-byte pointers among them make
    // the span 16 bytes shorter at 32 bits.
    uint8_t reservedAfterAdvanceState[hostIs64Bit ? 128 : 112];
    int16 outTileHeight;
    int16 outTileWidth;
};
#pragma pack(pop)

// The plug-in's one export. record is an AboutRecord for filterSelectorAbout and a FilterRecord
// otherwise; data is the host's and never touched; the result is written before returning.
typedef void(PI_CDECL* PluginEntryProc)(int16 selector, void* record, intptr_t* data,
                                        int16* result);

PI_CHECK_OFFSET(FilterRecord, abortProc, 4, 4);
PI_CHECK_OFFSET(FilterRecord, progressProc, 8, 12);
PI_CHECK_OFFSET(FilterRecord, parameters, 12, 20);
PI_CHECK_OFFSET(FilterRecord, planes, 20, 32);
PI_CHECK_OFFSET(FilterRecord, filterRect, 22, 34);
PI_CHECK_OFFSET(FilterRecord, maxSpace, 44, 56);
PI_CHECK_OFFSET(FilterRecord, bufferSpace, 48, 60);
PI_CHECK_OFFSET(FilterRecord, inRect, 52, 64);
PI_CHECK_OFFSET(FilterRecord, inLoPlane, 60, 72);
PI_CHECK_OFFSET(FilterRecord, inHiPlane, 62, 74);
PI_CHECK_OFFSET(FilterRecord, outRect, 64, 76);
PI_CHECK_OFFSET(FilterRecord, outLoPlane, 72, 84);
PI_CHECK_OFFSET(FilterRecord, outHiPlane, 74, 86);
PI_CHECK_OFFSET(FilterRecord, inData, 76, 88);
PI_CHECK_OFFSET(FilterRecord, inRowBytes, 80, 96);
PI_CHECK_OFFSET(FilterRecord, outData, 84, 100);
PI_CHECK_OFFSET(FilterRecord, outRowBytes, 88, 108);
PI_CHECK_OFFSET(FilterRecord, maskRect, 96, 116);
PI_CHECK_OFFSET(FilterRecord, imageMode, 128, 156);
PI_CHECK_OFFSET(FilterRecord, platformData, 188, 216);
PI_CHECK_OFFSET(FilterRecord, bufferProcs, 192, 224);
PI_CHECK_OFFSET(FilterRecord, advanceState, 224, 280);
PI_CHECK_OFFSET(FilterRecord, outTileHeight, 340, 416);
PI_CHECK_OFFSET(FilterRecord, outTileWidth, 342, 418);
