// The About box's text, shared by its dialog template and by the vorn command. Nine lines
// joined by single line feeds; leading spaces centre each line in the box's 8-point Arial.
#pragma once

#define VORN_ABOUT_TEXT                                                                                                                            \
    "                        Vorn    версия 2.0\n\n        Учебный пример плагина для статьи\n\n "              \
    "            Отражает картинку зеркально\n\n              слева направо и сверху вниз\n\n    " \
    "          Серые и цветные, 8 и 16 бит"
