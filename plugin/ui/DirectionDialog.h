// The Parameters selector: makes sure the host holds a parameter block, asks the user which way
// to mirror, and leaves the answer in the block for the Start pass.
#pragma once

#include <windows.h>

void handleParameters();

INT_PTR CALLBACK directionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
