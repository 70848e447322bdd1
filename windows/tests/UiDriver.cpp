/*
 * Lets a test operate modal windows, which block the thread that opened them. DialogWatcher runs a
 * second thread that polls for a dialog with the given owner, hands it to the action and records
 * whether it closed. The two threads share appeared_ and closed_ without a lock; both getters go
 * through finish, which waits for the thread before the flags are read. The free functions serve
 * such actions with window lookup, input and screen copies.
 */
#include "UiDriver.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr DWORD appearTimeout = 10000;
constexpr DWORD closeTimeout = 5000;
constexpr DWORD pollInterval = 20;

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* hostClassName() {
    // The static initialiser runs once, so the class is registered on the first call and later
    // windows reuse the name.
    static const wchar_t* name = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = hostWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        windowClass.lpszClassName = L"VornTestHost";
        RegisterClassW(&windowClass);
        return L"VornTestHost";
    }();
    return name;
}

struct OwnedDialogSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK matchOwnedDialog(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<OwnedDialogSearch*>(search);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    // #32770 is the system's window class for dialogs, message boxes included. The owner test
    // keeps out the dialogs of other windows, and the visibility test one that is not shown yet.
    if (std::wstring(className) == L"#32770" && GetWindow(window, GW_OWNER) == s->owner &&
        IsWindowVisible(window)) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collectChild(HWND child, LPARAM controls) {
    wchar_t className[64] = {};
    GetClassNameW(child, className, 64);
    reinterpret_cast<std::vector<ChildControl>*>(controls)->push_back(
        {GetDlgCtrlID(child), className, windowText(child)});
    return TRUE;
}

void send(INPUT* inputs, UINT count) { SendInput(count, inputs, sizeof(INPUT)); }

}  // namespace

HostWindow::HostWindow()
    : window_(CreateWindowExW(0, hostClassName(), L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              900, 700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {}

HostWindow::~HostWindow() { DestroyWindow(window_); }

DialogWatcher::DialogWatcher(HWND owner, std::function<void(HWND)> action)
    : owner_(owner), action_(std::move(action)) {
    // Started in the body, not in the initialiser list, because the thread writes appeared_ and
    // closed_, whose initialisers run after that of thread_.
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
}

DialogWatcher::~DialogWatcher() { finish(); }

void DialogWatcher::finish() {
    // A null thread_ marks the wait as done, so the getters and the destructor can each call this
    // and only the first call waits. The limit is 10000 + 3 * 5000 = 25000 ms: the appear timeout
    // plus the three close waits in run.
    if (thread_ != nullptr) {
        WaitForSingleObject(thread_, appearTimeout + 3 * closeTimeout);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
}

bool DialogWatcher::appeared() {
    finish();
    return appeared_;
}

bool DialogWatcher::closedByAction() {
    finish();
    return closed_;
}

DWORD WINAPI DialogWatcher::run(void* self) {
    auto* watcher = static_cast<DialogWatcher*>(self);
    HWND dialog = nullptr;
    for (DWORD waited = 0; dialog == nullptr && waited < appearTimeout; waited += pollInterval) {
        Sleep(pollInterval);
        dialog = findOwnedDialog(watcher->owner_);
    }
    if (dialog == nullptr) {
        return 0;
    }
    watcher->appeared_ = true;
    Sleep(100);  // let the dialog manager finish showing and focusing it
    watcher->action_(dialog);
    watcher->closed_ = waitUntilGone(dialog, closeTimeout);
    if (!watcher->closed_) {
        // The modal loop must end for the test to go on; the test then fails on closed_.
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        // A dialog may ignore WM_CLOSE, so an OK command follows. closed_ stays false even when
        // one of the two works.
        if (!waitUntilGone(dialog, closeTimeout)) {
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            waitUntilGone(dialog, closeTimeout);
        }
    }
    return 0;
}

std::wstring windowText(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

HWND findOwnedDialog(HWND owner) {
    OwnedDialogSearch search{owner, nullptr};
    EnumWindows(matchOwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<ChildControl> childControls(HWND dialog) {
    std::vector<ChildControl> controls;
    EnumChildWindows(dialog, collectChild, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

void clickAt(POINT screen, DWORD downFlag, DWORD upFlag) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        // Absolute mouse input runs from 0 to 65535 across the primary screen, whatever its
        // resolution. At a width of 1920, x = 1919 gives 65535 and x = 960 gives 960 * 65535 /
        // 1919 = 32784.
        input.mi.dx = screen.x * 65535 / (width - 1);
        input.mi.dy = screen.y * 65535 / (height - 1);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = downFlag | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = upFlag | MOUSEEVENTF_ABSOLUTE;
    // The move goes first, with a pause, so that the window under the pointer can react before the
    // button goes down.
    send(inputs, 1);
    Sleep(50);
    send(inputs + 1, 2);
}

void leftClick(POINT screen) { clickAt(screen, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }
void rightClick(POINT screen) { clickAt(screen, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP); }
void middleClick(POINT screen) { clickAt(screen, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP); }

void pressKey(WORD virtualKey) {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = virtualKey;
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    send(inputs, 1);
    Sleep(50);
    send(inputs + 1, 1);
}

POINT centreOf(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

bool closeBoxOf(HWND dialog, POINT* point) {
    RECT rect;
    GetWindowRect(dialog, &rect);
    // Scans rows downwards and each row from the right, in steps of 2, so the first hit lies at
    // the box's upper right. The point then moves 3 left and 2 down, off the edge, and is tested
    // again in case that left the box.
    for (LONG y = rect.top; y < rect.top + 40 && y < rect.bottom; y += 2) {
        for (LONG x = rect.right - 1; x > rect.right - 60 && x > rect.left; x -= 2) {
            LPARAM at = MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
            if (SendMessageW(dialog, WM_NCHITTEST, 0, at) == HTCLOSE) {
                *point = {x - 3, y + 2};
                return SendMessageW(dialog, WM_NCHITTEST, 0,
                                    MAKELPARAM(static_cast<WORD>(point->x),
                                               static_cast<WORD>(point->y))) == HTCLOSE;
            }
        }
    }
    return false;
}

bool waitUntilGone(HWND dialog, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += pollInterval) {
        if (!IsWindow(dialog) || !IsWindowVisible(dialog)) {
            return true;
        }
        Sleep(pollInterval);
    }
    // One last look, since the dialog may have gone during the final sleep.
    return !IsWindow(dialog) || !IsWindowVisible(dialog);
}

bool saveWindowImage(HWND window, const std::string& path) {
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // Copies from the screen, not from the window, so whatever lies over the window is in the
    // picture too.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, previous);

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, rounded up to 16.
    int rowBytes = (width * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                   std::fwrite(&info, sizeof info, 1, out) == 1 &&
                   std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered data may be written only then.
    return std::fclose(out) == 0 && written;
}
