// The About selector: a small captionless box of centred text that a mouse click dismisses.
#pragma once

#include <windows.h>

#include "../../host/PIAbout.h"

void handleAbout(AboutRecord* record);

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
