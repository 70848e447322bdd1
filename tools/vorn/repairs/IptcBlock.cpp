/*
 * Turns an IPTC block of either form into bare records, and bare records into the block a JPEG or
 * TIFF writer needs. iptcRecords tells the forms apart by the Photoshop signature, takes the
 * records out of their resource if need be, and has endOfRecords check them and find where padding
 * starts. The two writing functions do not check their input, so they expect what iptcRecords
 * returned.
 */
#include "repairs/IptcBlock.h"

#include <cstdint>

namespace {

// The length of 14 counts the closing zero byte, which is part of the signature.
const std::string photoshopSignature("Photoshop 3.0\0", 14);
constexpr uint16_t iptcResource = 0x0404;

// The caller must have checked that at + count lies within bytes; count is at most 4. The cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended.
uint32_t bigEndian(const std::string& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    }
    return value;
}

std::string bigEndianBytes(uint32_t value, int count) {
    std::string bytes(size_t(count), '\0');
    for (int i = count - 1; i >= 0; --i, value >>= 8) {
        bytes[size_t(i)] = char(value & 0xff);
    }
    return bytes;
}

// Where the IPTC datasets (0x1C, record, dataset, 2-byte size, data) end, when they run to
// the end of the bytes or to zero bytes of padding; none when they do not.
std::optional<size_t> endOfRecords(const std::string& records) {
    size_t at = 0;
    while (at < records.size() && records[at] == 0x1c) {
        if (at + 5 > records.size()) {
            return std::nullopt;
        }
        uint32_t size = bigEndian(records, at + 3, 2);
        if (size & 0x8000) {
            return std::nullopt;  // an extended dataset: not written by any common tool
        }
        // A size of 3 moves at from 0 to 8. A size too large carries it past the end, which stops
        // the loop and is refused below.
        at += 5 + size;
    }
    if (at > records.size() || at == 0 ||
        records.find_first_not_of('\0', at) != std::string::npos) {
        return std::nullopt;
    }
    return at;
}

// The data of Photoshop resource 0x0404 in the 8BIM resources after the signature.
std::optional<std::string> photoshopRecords(const std::string& block) {
    size_t at = photoshopSignature.size();
    while (at + 7 <= block.size() && block.compare(at, 4, "8BIM") == 0) {
        uint32_t id = bigEndian(block, at + 4, 2);
        // The name is a length byte and its characters, together padded to even: an empty name
        // takes 2 bytes, one of 3 takes 4, one of 4 takes 6.
        size_t nameBytes = (size_t(uint8_t(block[at + 6])) + 2) & ~size_t(1);  // padded even
        size_t sizeAt = at + 6 + nameBytes;
        if (sizeAt + 4 > block.size()) {
            return std::nullopt;
        }
        size_t size = bigEndian(block, sizeAt, 4);
        size_t dataAt = sizeAt + 4;
        // The check above keeps dataAt within the block, so this subtraction cannot wrap.
        if (size > block.size() - dataAt) {
            return std::nullopt;
        }
        if (id == iptcResource) {
            return block.substr(dataAt, size);
        }
        at = dataAt + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> iptcRecords(const std::string& block) {
    std::optional<std::string> records =
        block.compare(0, photoshopSignature.size(), photoshopSignature) == 0
            ? photoshopRecords(block)
            : std::optional<std::string>(block);
    std::optional<size_t> end = records ? endOfRecords(*records) : std::nullopt;
    if (!end) {
        return std::nullopt;
    }
    return records->substr(0, *end);
}

std::string photoshopBlockOf(const std::string& records) {
    std::string block = photoshopSignature + "8BIM" + bigEndianBytes(iptcResource, 2) +
                        std::string(2, '\0') + bigEndianBytes(uint32_t(records.size()), 4) +
                        records;
    // The 26 bytes before the records are even, so an odd count of records needs one pad byte,
    // which the size field leaves out.
    return records.size() % 2 == 0 ? block : block + '\0';
}

std::string tiffIptcOf(const std::string& records) {
    // 10 bytes of records become 12, then 48 with the zeros: 12 words, and so 12 bytes in the
    // file.
    std::string words = records + std::string((4 - records.size() % 4) % 4, '\0');
    return words + std::string(3 * words.size(), '\0');
}
