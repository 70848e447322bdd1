// Pictures of the module's three kinds of window as the dialog manager draws them.
#pragma once

#include <string>

// Saves direction-dialog.bmp, about-box.bmp and message-box.bmp into directory.
bool saveScreenshots(const std::string& directory);
