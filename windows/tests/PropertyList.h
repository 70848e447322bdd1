// Property lists as the tests build and read them. The reader walks a list the two ways hosts
// do: stepping from record to record by the data length as stored, or by that length rounded
// up to four. Its input is the module's resource, so every read is bounds-checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds a property list the way the host's format describes it: each record's data padded
// with zero bytes to a multiple of four.
class PropertyListBuilder {
public:
    enum class Length { countsPadding, leavesPaddingOut };

    void int16(int value);
    void int32(uint32_t value);
    // The first character is the most significant byte of the stored integer.
    void code(const char* fourCharacters);
    void property(const char* key, const std::vector<uint8_t>& data,
                  Length length = Length::countsPadding);

    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> pascalString(const std::string& text);
std::vector<uint8_t> cString(const std::string& text);
// A four-character code's bytes as they stand in the file: last character first.
std::vector<uint8_t> codeBytes(const char* fourCharacters);

struct PropertyRecord {
    std::string vendor;
    std::string key;
    int32_t number = 0;
    std::vector<uint8_t> data;  // as many bytes as the length field says

    bool operator==(const PropertyRecord& other) const;
};

enum class PropertyStep { byStoredLength, byLengthRoundedUpToFour };

struct PropertyWalk {
    std::vector<PropertyRecord> records;
    size_t endOffset = 0;  // where the last record read ends
    std::string fault;     // empty when every record the header counts was read in bounds
};

PropertyWalk walkPropertyList(const std::vector<uint8_t>& list, PropertyStep step);

// What a host takes from a list: the record of a key, or nullptr.
const PropertyRecord* findProperty(const PropertyWalk& walk, const std::string& key);
std::string pascalStringOf(const PropertyRecord& record);
std::string cStringOf(const PropertyRecord& record);
