// Small bridges between vorn and libvips: what an operation accepts, progress reports from an
// image being computed, the cause of a libvips failure, a blob field's bytes and a sample
// format in plain words.
#pragma once

#include <vips/vips8>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Starts libvips as vorn runs it: without the operation cache, so every decoded buffer goes as
// soon as vorn lets it go and no later load is handed an image an earlier run has hooked
// progress reports on. False when libvips cannot start.
bool startLibvips(const char* programName);

// True when the operation (a nickname such as "pngload" or a type name) has the property.
bool operationHas(const std::string& operation, const char* property);

// The short name libvips gives an operation's type, e.g. "pngload" for VipsForeignLoadPngFile.
std::string nicknameOf(const std::string& operation);

// Calls report with the percent done whenever libvips computes part of image or of any image
// made from it. The function must outlive that computation.
void reportProgress(const vips::VImage& image, const std::function<void(int percent)>* report);

// Why the last libvips call failed, when the reason is one a user can act on: not enough
// memory (or threads), or the system's own words for a failed read or write ("No space left on
// device"). Clears libvips's error text.
std::optional<std::string> plainCauseOfLibvipsFailure();
// The same from one failure's own text, leaving libvips's error text to the other threads.
std::optional<std::string> plainCauseOf(const std::string& libvipsText);

// The bytes of a blob field such as "exif-data"; empty where image is none or has no such field.
std::string blobField(const vips::VImage& image, const char* field);

// Lets libvips use, from now on, as many threads as a page of pagePixels pixels gains from:
// one per million pixels, at least one, at most libvips's own number (VIPS_CONCURRENCY, else one
// per core). Starting and waking a thread costs more than a small picture's rows take.
void useThreadsForPages(uint64_t pagePixels);

// A sample format as messages name it: "8-bit", "signed 16-bit", "floating-point" and so on.
std::string sampleFormatWords(VipsBandFormat format);
