// The record the host passes with the About selector. Only its first field is ever read.
#pragma once

#include "PIGeneral.h"

struct AboutRecord {
    PlatformData* platformData;
};

PI_CHECK_OFFSET(AboutRecord, platformData, 0, 0);
