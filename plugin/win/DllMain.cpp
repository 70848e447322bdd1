// The loader's entry into the module: records the instance whose resources hold the dialog
// templates. Nothing else runs at load or unload.
#include <windows.h>

#include "../ModuleState.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        moduleHandle = instance;
    }
    return TRUE;
}
