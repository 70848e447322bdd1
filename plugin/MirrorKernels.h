// The pixel copy: one tile from the host's input buffer into its output buffer, mirrored
// within the tile in the direction at directionRef. Size, planes and row strides come from the
// current FilterRecord; only the first width x planes samples of each row are read or written.
#pragma once

// For 1-byte samples (plugInModeGrayScale, plugInModeRGBColor).
void mirrorTile8(const void* inData, void* outData);
// For 2-byte samples (plugInModeGray16, plugInModeRGB48), each moved whole.
void mirrorTile16(const void* inData, void* outData);
