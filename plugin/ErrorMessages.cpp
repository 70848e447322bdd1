// The texts are Windows-1251 byte strings: the module uses the ANSI calls, and the host runs
// under a Russian code page.
#include "ErrorMessages.h"

#include "ModuleState.h"

namespace {

const char captionError[] = "\xCE\xF8\xE8\xE1\xEA\xE0";  // "Ошибка"
const char textBadParameters[] =  // "Неверно заданы параметры"
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE \xE7\xE0\xE4\xE0\xED\xFB \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB";
const char textOutOfMemory[] =  // "Не хватает памяти"
    "\xCD\xE5 \xF5\xE2\xE0\xF2\xE0\xE5\xF2 \xEF\xE0\xEC\xFF\xF2\xE8";

void showError(const char* text) {
    // The box only informs; which button closed it does not matter.
    MessageBoxA(hostWindow(), text, captionError, MB_OK);
}

}  // namespace

void showParameterMessage() { showError(textBadParameters); }

void showMemoryMessage() { showError(textOutOfMemory); }
