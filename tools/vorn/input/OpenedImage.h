// The input stage. Opening reads an image file's header: any file libvips loads, or standard
// input and other streams read into memory within the limit (StreamInput.h), with the facts
// vorn reads from the stored bytes itself (../repairs/StoredForm.h, Completeness.h) and what
// decoding will need beyond the picture (DecodingCost.h). Decoding (Decoding.h) then turns
// what the header promised into an upright picture. What the filter cannot take (a colour
// space, sample format, extra channels or a side it does not handle), a file cut short, and
// pages that differ are refused from the header alone, before any pixel is decoded (only a PFM's
// floats are read once, to tell the depth they were written from: PfmSamples.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input/DecodingCost.h"
#include "repairs/Completeness.h"
#include "repairs/TiffPages.h"
#include "run/Picture.h"

class SmallPngReader;

struct OpenedImage {
    std::string name;           // as the user gave it, "-" for standard input
    std::string path;           // what is read: the name, or the open file's own name
    vips::VImage image;         // the loader's image: header read, no pixels yet
    PictureShape shape;         // as stored
    PictureShape uprightShape;  // once turned as its orientation tag says
    StoredForm storedForm;
    std::string formatName;
    DecodingCost decodingCost;
    Completeness completeness;
    int orientation = 1;              // the orientation tag, 1 (upright) when there is none
    bool rowsTurnedByLoader = false;  // the loader turned the rows itself: only the tags are left
    int largestPnmValue = -1;         // a PNM's largest sample value: 0 for a PBM, -1 for others
    // What libjpeg says of a JPEG's coded data where it warns: damage libvips passes over.
    std::optional<std::string> jpegDamage;
    // "PostScript" or "SVG" (XML markup) for a drawing only ImageMagick would render, refused as
    // libvips's SVG and PDF are; "" for other files.
    std::string drawingLanguage;
    std::shared_ptr<const TiffPages> tiffPages;  // a TIFF's pages, none for other formats
    // A small PNG's reader, its header read, where libpng reads it instead (SmallPng.h); image
    // is then empty.
    std::shared_ptr<SmallPngReader> smallPng;

    // The orientation the rows still need, 1 when they are upright already.
    int orientationToApply() const { return rowsTurnedByLoader ? 1 : orientation; }
};

// Throws Failure for a file that cannot be read, a layout the filter cannot take, or a stream
// longer than memoryLimit bytes. The run's memory is the plan's to check (see RunPlan.h).
// Where the file is open already (descriptor, which must stay open until the picture is
// decoded), it is read through that descriptor alone, name serving only in messages.
OpenedImage openImage(const std::string& name, uint64_t memoryLimit, int descriptor = -1);
