// Reading and writing any supported image file. The format of a file being read is told by
// its first bytes; the format written is chosen by the output name's extension. A file is
// written under a temporary name beside its target and renamed only once complete, so a
// failure never leaves a partial file or touches an existing one.
#pragma once

#include <optional>
#include <string>

#include "Picture.h"

enum class FileFormat { png, tiff, pnm };

// The format an output name asks for, if its extension is one we write.
std::optional<FileFormat> formatForName(const std::string& path);

Picture readPicture(const std::string& path);
void writePicture(const std::string& path, FileFormat format, const Picture& picture);
