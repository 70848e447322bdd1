// Netpbm graymaps and pixmaps (P5, P6), 8-bit or 16-bit by their largest value.
// Input comes from outside: every header field is checked before it is used.
#pragma once

#include "Picture.h"

Picture readPnm(const std::string& path);
void writePnm(const std::string& path, const Picture& picture);
