// IPTC records in the form each writer stores them. libvips carries the block as its reader
// found it, a JPEG's Photoshop resources ("Photoshop 3.0", then 8BIM resources, the records in
// resource 0x0404) or a TIFF's bare records, and its writers store it unchanged: a block of
// the other form, or one that does not parse, would be written damaged. The bytes come from
// outside: every read is bounds-checked.
// Unneeded once a TIFF that libvips writes from a JPEG with IPTC records holds the bare records
// whole (`exiftool -IPTC:all` reads them all back), and a JPEG written from such a TIFF holds
// them in a Photoshop resource.
#pragma once

#include <optional>
#include <string>

// The bare IPTC records of a block in either form; none when it holds no well-formed records.
std::optional<std::string> iptcRecords(const std::string& block);

// The records as a JPEG's APP13 block holds them, in a Photoshop resource.
std::string photoshopBlockOf(const std::string& records);

// The block to give libvips 8.14's TIFF writer for the records: it tells libtiff the block's
// size in 4-byte words where libtiff counts bytes, so only the first quarter reaches the file.
// The records padded to whole words, then three times as many zero bytes.
std::string tiffIptcOf(const std::string& records);
