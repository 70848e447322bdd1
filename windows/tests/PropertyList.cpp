/*
 * Builds property lists as little-endian bytes and walks such bytes back into records. On the way
 * in, property() writes four 4-byte fields, then the data and zero padding; on the way out,
 * walkPropertyList reads the same layout and checks bounds before each read. The helpers at the
 * end search a finished walk and turn a record's data into text. A bad list is reported through
 * the walk's fault or a bracketed text, not by an exception.
 */
#include "PropertyList.h"

#include <algorithm>
#include <cstring>

void PropertyListBuilder::int16(int value) {
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void PropertyListBuilder::int32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(uint8_t(value >> shift));
    }
}

// Because int32 stores the low byte first, "8BIM" stands in the list as "MIB8". The uint8_t casts
// keep a character above 0x7F from spreading its sign over the other bytes.
void PropertyListBuilder::code(const char* fourCharacters) {
    int32(uint32_t(uint8_t(fourCharacters[0])) << 24 | uint32_t(uint8_t(fourCharacters[1])) << 16 |
          uint32_t(uint8_t(fourCharacters[2])) << 8 | uint32_t(uint8_t(fourCharacters[3])));
}

void PropertyListBuilder::property(const char* key, const std::vector<uint8_t>& data,
                                   Length length) {
    // Rounds up to a multiple of four: 11 gives 12, 12 stays 12 and 0 stays 0.
    size_t padded = (data.size() + 3) / 4 * 4;
    code("8BIM");
    code(key);
    int32(0);
    // The padding is written either way; only the stored length differs. For 11 bytes of data it
    // says 12 or 11.
    int32(static_cast<uint32_t>(length == Length::countsPadding ? padded : data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.insert(bytes.end(), padded - data.size(), 0);
}

std::vector<uint8_t> pascalString(const std::string& text) {
    std::vector<uint8_t> data;
    // The length has a single byte, so the text must not exceed 255 characters.
    data.push_back(uint8_t(text.size()));
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

std::vector<uint8_t> cString(const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

std::vector<uint8_t> codeBytes(const char* fourCharacters) {
    return {uint8_t(fourCharacters[3]), uint8_t(fourCharacters[2]), uint8_t(fourCharacters[1]),
            uint8_t(fourCharacters[0])};
}

bool PropertyRecord::operator==(const PropertyRecord& other) const {
    return vendor == other.vendor && key == other.key && number == other.number &&
           data == other.data;
}

namespace {

// A 2-byte and two 4-byte integers; the last, at offset 6, is the record count.
constexpr size_t headerBytes = 10;
constexpr size_t recordHeaderBytes = 16;

// Reads without a bounds check of its own, so callers first make sure that four bytes are there.
uint32_t int32At(const std::vector<uint8_t>& list, size_t offset) {
    return uint32_t(list[offset]) | uint32_t(list[offset + 1]) << 8 |
           uint32_t(list[offset + 2]) << 16 | uint32_t(list[offset + 3]) << 24;
}

std::string codeAt(const std::vector<uint8_t>& list, size_t offset) {
    return {char(list[offset + 3]), char(list[offset + 2]), char(list[offset + 1]),
            char(list[offset])};
}

}  // namespace

// On a fault the walk keeps the records read so far, and endOffset stays 0.
PropertyWalk walkPropertyList(const std::vector<uint8_t>& list, PropertyStep step) {
    PropertyWalk walk;
    if (list.size() < headerBytes) {
        walk.fault = "shorter than the header";
        return walk;
    }
    uint32_t count = int32At(list, 6);
    size_t at = headerBytes;
    for (uint32_t index = 0; index < count; ++index) {
        // Subtracting cannot wrap, because at never exceeds the list's size; adding a huge stored
        // length to at could overflow in a 32-bit build.
        if (list.size() - at < recordHeaderBytes) {
            walk.fault = "record " + std::to_string(index) + " starts past the end";
            return walk;
        }
        PropertyRecord record;
        record.vendor = codeAt(list, at);
        record.key = codeAt(list, at + 4);
        record.number = int32_t(int32At(list, at + 8));
        size_t length = int32At(list, at + 12);
        at += recordHeaderBytes;
        if (list.size() - at < length) {
            walk.fault =
                "record " + std::to_string(index) + " (" + record.key + ") has data past the end";
            return walk;
        }
        record.data.assign(list.begin() + long(at), list.begin() + long(at + length));
        size_t stepBytes = step == PropertyStep::byStoredLength ? length : (length + 3) / 4 * 4;
        // After 11 bytes of data the step is 11 or 12. Rounding may point past the end when the
        // last record lacks padding, hence the limit.
        at = std::min(list.size(), at + stepBytes);
        walk.records.push_back(record);
    }
    walk.endOffset = at;
    return walk;
}

// Gives the first match. The pointer refers into the walk's own records, so the walk must outlive
// it.
const PropertyRecord* findProperty(const PropertyWalk& walk, const std::string& key) {
    for (const PropertyRecord& record : walk.records) {
        if (record.key == key) {
            return &record;
        }
    }
    return nullptr;
}

std::string pascalStringOf(const PropertyRecord& record) {
    // A length byte of 10 needs 11 bytes in all; padding after them is ignored.
    if (record.data.empty() || record.data[0] + 1u > record.data.size()) {
        return "(no length-prefixed string)";
    }
    return std::string(record.data.begin() + 1, record.data.begin() + 1 + record.data[0]);
}

std::string cStringOf(const PropertyRecord& record) {
    const uint8_t* data = record.data.data();
    size_t length = strnlen(reinterpret_cast<const char*>(data), record.data.size());
    // No zero was found within the data, which also covers an empty record.
    if (length == record.data.size()) {
        return "(no terminator)";
    }
    return std::string(data, data + length);
}
