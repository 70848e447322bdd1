// Storage for the module-level state; zero when the module is loaded.
#include "ModuleState.h"

void* currentRecord = nullptr;
OSErr resultCode = noErr;
PlatformData* platformRef = nullptr;
Direction* directionRef = nullptr;
HINSTANCE moduleHandle = nullptr;
