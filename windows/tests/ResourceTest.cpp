// The module's resources read back through the loader: the property list byte for byte and
// walked the two ways hosts walk it, and both dialog templates parsed field by field, all in
// language 1049.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "LoadedModule.h"
#include "PropertyList.h"
#include "WideText.h"

namespace {

// The sublanguage sits above the low ten bits: 1 * 1024 + 25 = 1049.
const WORD russian = MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT);

// Asks for this one language only, so a resource stored under another is not found. The bytes are
// copied out of the mapped module, which keeps ownership of the originals.
std::vector<uint8_t> resourceBytes(const char* type, const char* name) {
    HRSRC found = FindResourceExA(vornModule(), type, name, russian);
    if (found == nullptr) {
        // An empty result stands for a missing resource; the size and fault checks of the tests
        // then fail on it.
        return {};
    }
    const uint8_t* bytes =
        static_cast<const uint8_t*>(LockResource(LoadResource(vornModule(), found)));
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(vornModule(), found));
}

// The list the module should carry, built from the format's description. The key of the
// entry-point record is the one of the host width this test program is built for.
const char* const entryPointKey = sizeof(void*) == 8 ? "8664" : "wx86";

// The length option goes to the three strings whose data needs padding: 11 bytes for the category,
// 6 for the name and 11 for the entry point. The remaining records have data that is already a
// multiple of four, among them "enbl" with 67 characters and a terminator, 68 bytes.
std::vector<uint8_t> expectedPropertyList(
    PropertyListBuilder::Length length = PropertyListBuilder::Length::countsPadding) {
    PropertyListBuilder list;
    list.int16(1);
    list.int32(0);
    // This is the record count a reader goes by, so it has to match the number of property() calls
    // below.
    list.int32(9);
    list.property("kind", codeBytes("8BFM"));
    list.property("vers", {0x00, 0x00, 0x04, 0x00});
    list.property("host", codeBytes("8BIM"));
    list.property("catg", pascalString("My filters"), length);
    list.property("name", pascalString("Vorn2"), length);
    list.property(entryPointKey, cString("ENTRYPOINT"), length);
    list.property("mode", {0x50, 0x30, 0x00, 0x00});
    list.property("enbl",
                  cString("in (PSHOP_ImageMode, GrayScaleMode, RGBMode, Gray16Mode, RGB48Mode)"));
    std::vector<uint8_t> filterCases;
    // Seven entries of four bytes make 28, so no padding follows.
    for (int filterCase = 0; filterCase < 7; ++filterCase) {
        filterCases.insert(filterCases.end(), {1, 1, 6, 0});
    }
    list.property("fici", filterCases);
    return list.bytes;
}

std::vector<uint8_t> modulePropertyList() { return resourceBytes("PIPL", MAKEINTRESOURCEA(16000)); }

TEST(ResourceTest, PropertyListByteForByte) {
    std::vector<uint8_t> actual = modulePropertyList();
    // The size is 10 bytes of header, 9 * 16 of record headers and 144 of padded data: 298. It is
    // asserted because the spot checks below use fixed offsets.
    ASSERT_EQ(actual.size(), 298u);
    EXPECT_EQ(actual, expectedPropertyList());
    // Spot checks against the offsets the host relies on.
    EXPECT_EQ(std::string(actual.begin() + 10, actual.begin() + 18), "MIB8dnik");
    // The sixth record starts at 122: the header's 10, three records of 20, then 28 for the
    // category and 24 for the name.
    EXPECT_EQ(std::string(actual.begin() + 122, actual.begin() + 130),
              sizeof(void*) == 8 ? "MIB84668" : "MIB868xw");
    EXPECT_EQ(std::string(actual.begin() + 170, actual.begin() + 178), "MIB8lbne");
    EXPECT_EQ(std::string(actual.begin() + 254, actual.begin() + 262), "MIB8icif");
}

// A host that steps by the stored length and one that rounds it up must find the same records,
// with the same data, and reach the end of the list together.
testing::AssertionResult readsAlikeBothWays(const std::vector<uint8_t>& list) {
    // The same bytes are walked twice, so a difference can come only from the step between
    // records.
    PropertyWalk stored = walkPropertyList(list, PropertyStep::byStoredLength);
    PropertyWalk rounded = walkPropertyList(list, PropertyStep::byLengthRoundedUpToFour);
    if (!stored.fault.empty() || !rounded.fault.empty()) {
        return testing::AssertionFailure()
               << "stepping by the stored length: "
               << (stored.fault.empty() ? "read" : stored.fault)
               << "; rounded up: " << (rounded.fault.empty() ? "read" : rounded.fault);
    }
    // Both walks read the count from the same header and neither had a fault, so they hold equally
    // many records and one index serves both.
    for (size_t i = 0; i < stored.records.size(); ++i) {
        if (!(stored.records[i] == rounded.records[i])) {
            return testing::AssertionFailure()
                   << "record " << i << " reads as '" << stored.records[i].key
                   << "' stepping by the stored length, '" << rounded.records[i].key
                   << "' rounded up";
        }
    }
    // Equal records are not enough: bytes left over after the last one would mean that the count
    // or a length is wrong.
    if (stored.endOffset != list.size() || rounded.endOffset != list.size()) {
        return testing::AssertionFailure() << "the walks end at " << stored.endOffset << " and "
                                           << rounded.endOffset << " of " << list.size();
    }
    return testing::AssertionSuccess();
}

TEST(ResourceTest, PropertyListReadsAlikeBothWays) {
    EXPECT_TRUE(readsAlikeBothWays(modulePropertyList()));
}

// Shows that the two-way check can fail. The category starts at 70 and its data at 86; with a
// stored length of 11 one walk goes on at 97 and the other at 98. From 97 every field is read one
// byte early: the key comes out as "ame8" and the length as 6 * 256 = 1536, far past the end, so
// that walk stops with a fault before it finds "name".
TEST(ResourceTest, TwoWayReadingCatchesLengthsThatLeavePaddingOut) {
    std::vector<uint8_t> unpadded =
        expectedPropertyList(PropertyListBuilder::Length::leavesPaddingOut);
    EXPECT_FALSE(readsAlikeBothWays(unpadded));
    PropertyWalk stored = walkPropertyList(unpadded, PropertyStep::byStoredLength);
    EXPECT_EQ(findProperty(stored, "name"), nullptr);
}

// What each kind of host takes from the module's list: the same filter, listed the same way.
TEST(ResourceTest, EitherWayOfReadingGivesTheSameFilter) {
    const std::vector<uint8_t> list = modulePropertyList();
    for (PropertyStep step :
         {PropertyStep::byStoredLength, PropertyStep::byLengthRoundedUpToFour}) {
        SCOPED_TRACE(step == PropertyStep::byStoredLength ? "by stored length" : "rounded up");
        PropertyWalk walk = walkPropertyList(list, step);
        // The fault and the count come first, since a walk that broke off would make the lookups
        // below fail for a less obvious reason.
        ASSERT_EQ(walk.fault, "");
        ASSERT_EQ(walk.records.size(), 9u);
        for (const PropertyRecord& record : walk.records) {
            EXPECT_EQ(record.vendor, "8BIM") << record.key;
            EXPECT_EQ(record.number, 0) << record.key;
            // Stored lengths that count their padding are multiples of four, and that is what
            // makes both steps land on the same offset.
            EXPECT_EQ(record.data.size() % 4, 0u) << record.key;
        }
        const PropertyRecord* kind = findProperty(walk, "kind");
        const PropertyRecord* category = findProperty(walk, "catg");
        const PropertyRecord* name = findProperty(walk, "name");
        const PropertyRecord* entryPoint = findProperty(walk, entryPointKey);
        const PropertyRecord* modes = findProperty(walk, "mode");
        const PropertyRecord* enabled = findProperty(walk, "enbl");
        // The pointers are dereferenced below, so a missing key has to end the test here.
        ASSERT_TRUE(kind && category && name && entryPoint && modes && enabled);
        EXPECT_EQ(kind->data, codeBytes("8BFM"));
        EXPECT_EQ(pascalStringOf(*category), "My filters");
        // The record's data is 8 bytes, the length byte, five letters and two zeros of padding.
        // pascalStringOf takes only the counted letters.
        EXPECT_EQ(pascalStringOf(*name), "Vorn2");
        EXPECT_EQ(cStringOf(*entryPoint), "ENTRYPOINT");
        EXPECT_EQ(modes->data, (std::vector<uint8_t>{0x50, 0x30, 0x00, 0x00}));
        EXPECT_EQ(cStringOf(*enabled),
                  "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, Gray16Mode, RGB48Mode)");
    }
}

// A DLGTEMPLATE read field by field, strings as UTF-16.
class TemplateReader {
public:
    // Only a reference is kept, so the bytes must outlive the reader.
    explicit TemplateReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint16_t word() {
        // Low byte first. at() throws when the template is cut short, which fails the test instead
        // of reading past the end.
        uint16_t value = uint16_t(bytes_.at(at_) | bytes_.at(at_ + 1) << 8);
        at_ += 2;
        return value;
    }
    uint32_t dword() {
        // The low half is read in a statement of its own, because the order of two word() calls
        // within one expression is not fixed and each call moves the position.
        uint32_t low = word();
        return low | uint32_t(word()) << 16;
    }
    std::wstring string() {
        std::wstring text;
        // The terminating zero is consumed too, which leaves the position at the field after the
        // string.
        for (uint16_t c = word(); c != 0; c = word()) {
            text.push_back(static_cast<wchar_t>(c));
        }
        return text;
    }
    // A name or an ordinal: 0xFFFF then a number, or a string.
    std::wstring nameOrOrdinal() {
        // An ordinal comes back as text, for example "#130", so one string field can hold either
        // form. A lone zero word takes the other path and gives an empty string, which is how an
        // absent menu or class reads.
        if (bytes_.at(at_) == 0xFF && bytes_.at(at_ + 1) == 0xFF) {
            word();
            return L"#" + std::to_wstring(word());
        }
        return string();
    }
    // Rounds the offset from the template's start up to a multiple of four: 18 becomes 20, and 20
    // stays.
    void alignToDword() { at_ = (at_ + 3) & ~size_t{3}; }
    bool atEnd() const { return at_ >= bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// The tests fill this by position in braces, so the order of the fields must not change without
// changing them. Positions and sizes are in dialog units.
struct ControlTemplate {
    uint32_t style;
    uint32_t extendedStyle;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::wstring windowClass;  // "#128" button, "#130" static
    std::wstring text;
    uint16_t creationData;
};

// Also filled by position in the tests. Title, menu and class are empty strings when the template
// has none.
struct DialogTemplate {
    uint32_t style;
    uint32_t extendedStyle;
    int16_t x, y, cx, cy;
    std::wstring menu;
    std::wstring windowClass;
    std::wstring title;
    uint16_t pointSize;
    std::wstring typeface;
    std::vector<ControlTemplate> controls;
};

// Used by EXPECT_EQ on whole controls. A field added to the struct has to be added here, or a
// difference in it would pass unnoticed.
bool operator==(const ControlTemplate& a, const ControlTemplate& b) {
    return a.style == b.style && a.extendedStyle == b.extendedStyle && a.x == b.x && a.y == b.y &&
           a.cx == b.cx && a.cy == b.cy && a.id == b.id && a.windowClass == b.windowClass &&
           a.text == b.text && a.creationData == b.creationData;
}

// Lets a failed comparison print the control. std::hex stays in force until changed, so std::dec
// is needed before the positions.
std::ostream& operator<<(std::ostream& out, const ControlTemplate& c) {
    return out << std::hex << c.style << " " << c.extendedStyle << std::dec << " " << c.x << ","
               << c.y << " " << c.cx << "x" << c.cy << " id " << c.id << " class "
               << narrow(c.windowClass) << " text \"" << narrow(c.text) << "\" data "
               << c.creationData;
}

// The fields have no offsets of their own: each starts where the one before ended, so the order of
// these reads is the format itself.
DialogTemplate parseTemplate(const std::vector<uint8_t>& bytes) {
    TemplateReader read(bytes);
    DialogTemplate dialog;
    dialog.style = read.dword();
    dialog.extendedStyle = read.dword();
    uint16_t controls = read.word();
    // Coordinates are signed in the template, so the unsigned word is converted.
    dialog.x = int16_t(read.word());
    dialog.y = int16_t(read.word());
    dialog.cx = int16_t(read.word());
    dialog.cy = int16_t(read.word());
    dialog.menu = read.nameOrOrdinal();
    dialog.windowClass = read.nameOrOrdinal();
    dialog.title = read.string();
    // The font fields are present only when this style bit is set. Reading them regardless would
    // swallow the start of the first control.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = read.word();
        dialog.typeface = read.string();
    }
    for (uint16_t i = 0; i < controls; ++i) {
        // Each control starts on a 4-byte boundary, while the strings before it may end on any
        // even offset.
        read.alignToDword();
        ControlTemplate control;
        control.style = read.dword();
        control.extendedStyle = read.dword();
        control.x = int16_t(read.word());
        control.y = int16_t(read.word());
        control.cx = int16_t(read.word());
        control.cy = int16_t(read.word());
        control.id = read.word();
        control.windowClass = read.nameOrOrdinal();
        control.text = read.nameOrOrdinal();
        control.creationData = read.word();
        dialog.controls.push_back(control);
    }
    return dialog;
}

DialogTemplate loadTemplate(const char* name) {
    std::vector<uint8_t> bytes = resourceBytes(MAKEINTRESOURCEA(5), name);  // RT_DIALOG
    // Expectations are used because an ASSERT macro returns without a value and so cannot stand in
    // a function that returns one.
    EXPECT_GE(bytes.size(), 4u) << name;
    // The extended form starts with version 1 and the signature 0xFFFF.
    EXPECT_FALSE(bytes.size() >= 4 && bytes[0] == 1 && bytes[2] == 0xFF && bytes[3] == 0xFF)
        << name << " must be a standard DLGTEMPLATE";
    // With fewer than four bytes there is nothing to parse, and the empty template makes the
    // caller's comparison fail.
    return bytes.size() >= 4 ? parseTemplate(bytes) : DialogTemplate{};
}

// Extended style, menu and window class are compared with fixed values, not with those in
// expected, because neither dialog may have them.
void expectTemplate(const DialogTemplate& actual, const DialogTemplate& expected) {
    EXPECT_EQ(actual.style, expected.style);
    EXPECT_EQ(actual.extendedStyle, 0u);
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.cx, expected.cx);
    EXPECT_EQ(actual.cy, expected.cy);
    EXPECT_EQ(actual.menu, L"");
    EXPECT_EQ(actual.windowClass, L"");
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.pointSize, expected.pointSize);
    EXPECT_EQ(actual.typeface, expected.typeface);
    // The loop indexes both lists with one counter, so their sizes must agree first.
    ASSERT_EQ(actual.controls.size(), expected.controls.size());
    for (size_t i = 0; i < expected.controls.size(); ++i) {
        EXPECT_EQ(actual.controls[i], expected.controls[i]) << "control " << i + 1;
    }
}

// Of the button styles only the first ends in 1, BS_DEFPUSHBUTTON, which makes Enter choose
// Горизонтально. The ids 1 to 3 are the directions stored, and Отмена has 0.
TEST(ResourceTest, DirectionDialogTemplate) {
    expectTemplate(
        loadTemplate("PARAM"),
        {0x80C808C0,
         0,
         0,
         0,
         150,
         70,
         L"",
         L"",
         L"Vorn2",
         8,
         L"Arial",
         {
             {0x50020000, 0, 35, 10, 80, 10, 0xFFFF, L"#130", wide(u8"Перевернуть картинку:"), 0},
             {0x50010001, 0, 10, 25, 60, 15, 1, L"#128", wide(u8"Горизонтально"), 0},
             {0x50010000, 0, 80, 25, 60, 15, 2, L"#128", wide(u8"Вертикально"), 0},
             {0x50010000, 0, 10, 45, 60, 15, 3, L"#128", wide(u8"Перевернуть"), 0},
             {0x50010000, 0, 80, 45, 60, 15, 0, L"#128", wide(u8"Отмена"), 0},
         }});
}

// Starts with one empty row, so n line feeds give n + 1 rows and an empty text gives a single
// empty row.
std::vector<std::wstring> lines(const std::wstring& text) {
    std::vector<std::wstring> result(1);
    for (wchar_t c : text) {
        if (c == L'\n') {
            result.emplace_back();
        } else {
            result.back().push_back(c);
        }
    }
    return result;
}

TEST(ResourceTest, AboutBoxTemplate) {
    DialogTemplate about = loadTemplate("ABOUT");
    // The line after next takes the first control, so there has to be one.
    ASSERT_EQ(about.controls.size(), 1u);
    // The text's own lines are checked for their shape below.
    std::wstring text = about.controls[0].text;
    // The expected text is the one just read, so this comparison covers everything about the
    // control but its text.
    expectTemplate(about, {0x808008C0,
                           0,
                           0,
                           0,
                           180,
                           90,
                           L"",
                           L"",
                           L"",
                           8,
                           L"Arial",
                           {{0x50020000, 0, 10, 7, 170, 75, 0xFFFF, L"#130", text, 0}}});

    // Rows are split at line feeds only; a carriage return would stay at the end of a row and
    // spoil the comparisons.
    EXPECT_EQ(text.find(L'\r'), std::wstring::npos);
    std::vector<std::wstring> rows = lines(text);
    // Rows are picked by index up to 8 below.
    ASSERT_EQ(rows.size(), 9u);
    // The leading spaces are part of the text; they, and not a control style, place the line.
    EXPECT_EQ(rows[0], std::wstring(24, L' ') + wide(u8"Vorn    версия 2.0"));
    EXPECT_EQ(rows[2], std::wstring(8, L' ') + wide(u8"Учебный пример плагина для статьи"));
    for (int empty : {1, 3, 5, 7}) {
        EXPECT_TRUE(rows[empty].empty()) << "line " << empty + 1;
    }
    // These rows are held to a shape only: some text, with at least one space before it.
    for (int own : {4, 6, 8}) {
        const std::wstring& row = rows[own];
        // front() is undefined on an empty string, so an empty row ends the test before it is
        // used.
        ASSERT_FALSE(row.empty()) << "line " << own + 1;
        EXPECT_EQ(row.front(), L' ') << "line " << own + 1 << " is centred by leading spaces";
        EXPECT_NE(row.find_first_not_of(L' '), std::wstring::npos);
    }
    for (const std::wstring& row : rows) {
        // The test for an empty row comes first because back() needs at least one character.
        EXPECT_TRUE(row.empty() || row.back() != L' ') << narrow(row) << " ends in a space";
    }
}

}  // namespace
