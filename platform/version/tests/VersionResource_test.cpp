/*
 * Tests the version reader on real fixture files, whose paths come from build macros, and on small
 * images that ElfBuilder assembles byte by byte. Built images cover both classes, byte orders and
 * ways of counting sections, and allow one field at a time to be damaged. The fixture is also cut
 * short and overwritten at random. The local Parse hands byte vectors to ParseVersionResource,
 * while tests of paths go through ReadVersionResource.
 */
#include "platform/version/VersionResource.h"

#include "tests/support/TempFolder.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace corvane::version {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error, so callers that depend
// on the content have to check the size.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A minimal ELF image: a null section, the section-name table and a version
// section, then the section table, in either class and byte order.
struct ElfBuilder {
    bool is64 = true;
    bool bigEndian = false;
    // The explicit length keeps the embedded NULs, where a plain literal would stop at the first:
    // 14 + 23 + 17 = 54 bytes.
    std::string content = std::string("ProductName=P\0ProductVersion=1.2.3.4\0LegalCopyright=C\0", 54);
    bool extendedNumbering = false; // counts kept in the first section header

    // The counterpart of the reader's Layout::Get. 0x1234 in two bytes is stored as 12 34 in
    // big-endian order and as 34 12 otherwise. The range is not checked, so it must lie inside the
    // image.
    void Put(Bytes& image, size_t offset, uint64_t value, int size) const
    {
        for (int i = 0; i < size; ++i) {
            int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
            image[offset + i] = static_cast<uint8_t>(value >> shift);
        }
    }

    Bytes Build() const
    {
        const std::string names(".shstrtab\0.cvversion\0", 21);
        size_t headerSize = is64 ? 64 : 52, entrySize = is64 ? 64 : 40;
        size_t namesOffset = headerSize + 1; // a null byte first: name offset 0 is ""
        size_t contentOffset = namesOffset + names.size();
        size_t tableOffset = contentOffset + content.size();
        // Zero-filled, so fields not set below read as 0. With the default content a 64-bit image
        // has its table at 140 and is 332 bytes long; the table needs no alignment because the
        // reader copies bytes.
        Bytes image(tableOffset + 3 * entrySize, 0);
        std::memcpy(image.data(),
                    "\x7f"
                    "ELF",
                    4);
        image[4] = is64 ? 2 : 1;
        image[5] = bigEndian ? 2 : 1;
        image[6] = 1;
        std::memcpy(image.data() + namesOffset, names.data(), names.size());
        std::memcpy(image.data() + contentOffset, content.data(), content.size());
        // The entry size, the count and the name-table index follow from here, two bytes each.
        size_t counts = is64 ? 58 : 46;
        Put(image, is64 ? 40 : 32, tableOffset, is64 ? 8 : 4);
        Put(image, counts, entrySize, 2);
        // With extended numbering these two fields hold only the markers 0 and 0xFFFF, which send
        // the reader to the first section header.
        Put(image, counts + 2, extendedNumbering ? 0 : 3, 2);
        Put(image, counts + 4, extendedNumbering ? 0xFFFF : 1, 2);
        // Fills in just the fields the reader looks at; their positions depend on the class.
        auto section = [&](int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size, uint32_t link) {
            size_t at = tableOffset + index * entrySize;
            Put(image, at, name, 4);
            Put(image, at + 4, type, 4);
            Put(image, at + (is64 ? 24 : 16), offset, is64 ? 8 : 4);
            Put(image, at + (is64 ? 32 : 20), size, is64 ? 8 : 4);
            Put(image, at + (is64 ? 40 : 24), link, 4);
        };
        // The size field carries the real section count and the link field the name-table index
        // when numbering is extended.
        section(0, 0, SHT_NULL, 0, extendedNumbering ? 3 : 0, extendedNumbering ? 1 : 0);
        // The table starts at the null byte before the names, hence one byte earlier and longer.
        // That puts ".shstrtab" at name offset 1 and ".cvversion" at 1 + 10 = 11, as used in the
        // next call.
        section(1, 1, SHT_STRTAB, namesOffset - 1, names.size() + 1, 0);
        section(2, 11, SHT_PROGBITS, contentOffset, content.size(), 0);
        return image;
    }
};

bool Parse(const Bytes& image, VersionResource* out) { return ParseVersionResource(image.data(), image.size(), out); }

TEST(VersionResourceTest, ReadsWhatTheBuildWrote)
{
    struct Case {
        const char* file;
        const char* name;
        const char* version;
        const char* copyright;
    };
    const Case cases[] = {
        {VERSION_FIXTURE, "Corvane Fixture \"Pro\"", "3.1.4.159", "Copyright \xC2\xA9 2024 Corvane, C:\\Program Files"},
        {VERSION_FIXTURE_PROGRAM, "Fixture Program", "3, 0, 1, 7", ""},
    };
    for (const Case& c : cases) {
        VersionResource resource;
        ASSERT_TRUE(ReadVersionResource(c.file, &resource)) << c.file;
        EXPECT_EQ(resource.productName, c.name);
        EXPECT_EQ(resource.productVersion, c.version);
        EXPECT_EQ(resource.legalCopyright, c.copyright);
    }
}

TEST(VersionResourceTest, FilesWithoutAResourceGiveFalseAndEmptyResults)
{
    corvane::testing::TempFolder temp("corvane-version");
    const std::string& folder = temp.str();
    std::string text = folder + "/notes.txt";
    std::ofstream(text) << "ProductName=Not an ELF file";
    // The first is this test program itself, an ELF file without the section. The others are a
    // text file, a folder, a missing path, a device that opens but is not a regular file, and an
    // empty path.
    const std::string files[] = {"/proc/self/exe", text, folder, folder + "/missing", "/dev/null", ""};
    for (const std::string& file : files) {
        // Starts with old values to show that the result is cleared even when the file cannot be
        // opened.
        VersionResource resource{"stale", "stale", "stale"};
        EXPECT_FALSE(ReadVersionResource(file, &resource)) << file;
        EXPECT_EQ(resource.productName, "") << file;
        EXPECT_EQ(resource.productVersion, "") << file;
        EXPECT_EQ(resource.legalCopyright, "") << file;
    }
}

TEST(VersionResourceTest, EveryClassAndByteOrder)
{
    // Eight combinations; the failure message prints the three flags in loop order, so 101 means
    // 64-bit, little-endian, extended.
    for (bool is64 : {true, false})
        for (bool big : {false, true})
            for (bool extended : {false, true}) {
                ElfBuilder builder;
                builder.is64 = is64;
                builder.bigEndian = big;
                builder.extendedNumbering = extended;
                VersionResource resource;
                ASSERT_TRUE(Parse(builder.Build(), &resource)) << is64 << big << extended;
                EXPECT_EQ(resource.productName, "P");
                EXPECT_EQ(resource.productVersion, "1.2.3.4");
                EXPECT_EQ(resource.legalCopyright, "C");
            }
}

TEST(VersionResourceTest, EntriesOfTheSection)
{
    struct Case {
        // A std::string, since a plain pointer would lose everything after the first NUL.
        std::string content;
        const char* name;
        const char* version;
    };
    // The second case mixes an entry without an equals sign, one with an empty name, and a value
    // that itself contains an equals sign; the first two must be skipped without ending the scan.
    const Case cases[] = {
        {std::string("ProductVersion=1\0ProductVersion=2\0", 34), "", "1"}, // the first one counts
        {std::string("junk\0=x\0ProductName=a=b\0", 25), "a=b", ""},
        {"ProductName=unterminated", "unterminated", ""},
        {std::string("\0\0\0", 3), "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        ElfBuilder builder;
        builder.content = c.content;
        VersionResource resource;
        EXPECT_TRUE(Parse(builder.Build(), &resource)) << "the section is there, even if empty";
        EXPECT_EQ(resource.productName, c.name);
        EXPECT_EQ(resource.productVersion, c.version);
    }
}

TEST(VersionResourceTest, TruncatedFilesGiveFalse)
{
    Bytes image = ReadAll(VERSION_FIXTURE);
    ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    // Read straight into the native struct, so the fixture must be a 64-bit file in the byte order
    // of the machine running the test.
    std::memcpy(&header, image.data(), sizeof header);
    size_t tableEnd = header.e_shoff + size_t{header.e_shnum} * header.e_shentsize;
    // The loops below depend on this: with the table at the very end, each shorter length loses at
    // least part of it.
    ASSERT_EQ(tableEnd, image.size()) << "the linker puts the section table last";
    VersionResource resource;
    // Each length is tried through the first 256 bytes, where the headers are, then each seventh
    // to save time.
    for (size_t length = 0; length < image.size(); length += (length < 256 ? 1 : 7)) {
        Bytes cut(image.begin(), image.begin() + length);
        EXPECT_FALSE(Parse(cut, &resource)) << length;
    }
    // The last 200 lengths are tried one by one, to cut the final table entries at each byte.
    for (size_t length = image.size() - 200; length < image.size(); ++length)
        EXPECT_FALSE(Parse(Bytes(image.begin(), image.begin() + length), &resource)) << length;
    EXPECT_TRUE(Parse(image, &resource));
    // A null image must fail whatever size comes with it.
    EXPECT_FALSE(ParseVersionResource(nullptr, 100, &resource));
}

TEST(VersionResourceTest, DamagedHeadersGiveFalse)
{
    const Bytes good = ElfBuilder().Build();
    // These offsets hold for the builder's defaults, 64-bit with three entries of 64 bytes; the
    // name table is entry 1 and the version section entry 2.
    const size_t table = good.size() - 3 * 64;
    const size_t names = table + 64, version = table + 128;
    // Little-endian only, to match the default builder.
    auto put = [](Bytes& image, size_t offset, uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Each case changes one thing in an otherwise good image, so a failure points at one check.
    // For example, cutting the name table to 15 bytes leaves 4 from offset 11, too few for the 11
    // of the wanted name.
    const std::pair<const char*, std::function<void(Bytes&)>> cases[] = {
        {"bad magic", [&](Bytes& b) { b[1] = 'X'; }},
        {"unknown class", [&](Bytes& b) { b[4] = 3; }},
        {"unknown byte order", [&](Bytes& b) { b[5] = 0; }},
        {"table far beyond the end", [&](Bytes& b) { put(b, 40, ~uint64_t{0} - 8, 8); }},
        {"table overlapping the end", [&](Bytes& b) { put(b, 40, b.size() - 100, 8); }},
        {"no table", [&](Bytes& b) { put(b, 40, 0, 8); }},
        {"entries too small", [&](Bytes& b) { put(b, 58, 8, 2); }},
        {"too many entries", [&](Bytes& b) { put(b, 60, 0xFFFE, 2); }},
        {"extended count too large",
         [&](Bytes& b) {
             // A count of 0 makes the reader take the size field of the first section, at table +
             // 32, which is then set far too high.
             put(b, 60, 0, 2);
             put(b, table + 32, ~uint64_t{0}, 8);
         }},
        {"name table index out of range", [&](Bytes& b) { put(b, 62, 7, 2); }},
        {"extended name index out of range",
         [&](Bytes& b) {
             // The marker 0xFFFF makes the reader take the link field of the first section, at
             // table + 40.
             put(b, 62, 0xFFFF, 2);
             put(b, table + 40, 0xFFFFFFFF, 4);
         }},
        {"name table beyond the end", [&](Bytes& b) { put(b, names + 24, ~uint64_t{0} - 3, 8); }},
        {"name table of no bytes in the file", [&](Bytes& b) { put(b, names + 4, SHT_NOBITS, 4); }},
        {"section name beyond its table", [&](Bytes& b) { put(b, version, 0xFFFFFFF0, 4); }},
        {"section name cut by its table", [&](Bytes& b) { put(b, names + 32, 15, 8); }},
        {"section beyond the end", [&](Bytes& b) { put(b, version + 24, ~uint64_t{0} - 5, 8); }},
        {"section larger than the file", [&](Bytes& b) { put(b, version + 32, uint64_t{1} << 62, 8); }},
        {"section of no bytes in the file", [&](Bytes& b) { put(b, version + 4, SHT_NOBITS, 4); }},
    };
    for (const auto& [what, damage] : cases) {
        // A fresh copy for each case, so damage does not add up.
        Bytes image = good;
        damage(image);
        VersionResource resource;
        EXPECT_FALSE(Parse(image, &resource)) << what;
    }
}

// Random damage to the headers and tables of a real file: any answer will
// do, as long as nothing is read outside the image (the sanitizer build
// checks that).
TEST(VersionResourceTest, RandomDamageNeverReadsOutsideTheImage)
{
    const Bytes original = ReadAll(VERSION_FIXTURE);
    Elf64_Ehdr header;
    std::memcpy(&header, original.data(), sizeof header);
    const size_t table = header.e_shoff;
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(20240611);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes image = original;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // Half of the changes hit the file header and half the area from the section table to
            // the end, which hold the offsets and counts the reader follows.
            size_t at = random() % 2 == 0 ? random() % sizeof header : table + random() % (image.size() - table);
            image[at] = static_cast<uint8_t>(random());
        }
        // About one round in eight also passes a shorter length than the image has.
        size_t length = random() % 8 == 0 ? random() % image.size() : image.size();
        VersionResource resource;
        found += ParseVersionResource(image.data(), length, &resource) ? 1 : 0;
    }
    // Shows that some damaged images still parse, so the rounds reach the entries and do not all
    // stop at the header checks.
    EXPECT_GT(found, 0);
}

} // namespace
} // namespace corvane::version
