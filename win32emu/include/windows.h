// Stand-in for the platform header on machines without Windows: the few types, constants and
// calls the module uses, with the platform's names and meanings. The calls are answered by the
// scriptable user interface in win32emu/Win32Emu.cpp.
#pragma once

#include <cstdint>

#define WINAPI
#define CALLBACK

typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef unsigned int UINT;
typedef int BOOL;
typedef short SHORT;
typedef const char* LPCSTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t INT_PTR;
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define WM_CLOSE 0x0010
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_LBUTTONDOWN 0x0201
#define WM_RBUTTONDOWN 0x0204
#define WM_MBUTTONDOWN 0x0207

#define IDOK 1
#define IDCANCEL 2
#define MB_OK 0x00000000u
#define VK_ESCAPE 0x1B

extern "C" {
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
SHORT WINAPI GetKeyState(int virtualKey);
}
