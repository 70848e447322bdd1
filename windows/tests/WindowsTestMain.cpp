// The Windows test program. Run plainly, it runs every test; with --screenshots DIR it shows
// each of the module's windows once and saves what the screen shows of it there.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Screenshots.h"

namespace {

// No test may hang the run: after this long the program ends with a failure.
constexpr DWORD runDeadline = 10 * 60 * 1000;

DWORD WINAPI watchdog(void*) {
    Sleep(runDeadline);
    std::fputs("test run exceeded its deadline\n", stderr);
    ExitProcess(3);
}

// A fault (a guard page touched, a pointer cut to 32 bits) ends the run at once with a failure,
// instead of waiting for a debugger that nobody will attach.
LONG WINAPI reportFault(EXCEPTION_POINTERS* fault) {
    const EXCEPTION_RECORD& record = *fault->ExceptionRecord;
    std::fprintf(stderr, "fault 0x%08lx at %p", static_cast<unsigned long>(record.ExceptionCode),
                 record.ExceptionAddress);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        std::fprintf(stderr, ", %s address %p",
                     record.ExceptionInformation[0] ? "writing" : "reading",
                     reinterpret_cast<void*>(record.ExceptionInformation[1]));
    }
    std::fputs("\n", stderr);
    std::fflush(stderr);
    ExitProcess(4);
}

}  // namespace

int main(int argc, char** argv) {
    CloseHandle(CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr));
    SetUnhandledExceptionFilter(reportFault);
    if (argc == 3 && std::strcmp(argv[1], "--screenshots") == 0) {
        return saveScreenshots(argv[2]) ? 0 : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
