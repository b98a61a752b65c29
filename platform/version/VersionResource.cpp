/*
 * Finds one named section in an ELF image and splits its NUL-separated key=value entries into a
 * VersionResource. Files and memory buffers share the same Parse, which sees them only as a Source
 * that checks each read against the total size. Layout hides the class and byte order, and
 * ReadSection decodes one table entry with it. TakeEntries runs last, once the section's bytes
 * have been read, so a failed parse leaves the result cleared.
 */
#include "platform/version/VersionResource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace corvane::version {
namespace {

// A version section is a few hundred bytes; anything far larger is not ours.
constexpr uint64_t kMaxSectionSize = 1u << 20;
constexpr uint32_t kNoBits = 8;             // SHT_NOBITS
constexpr uint32_t kExtendedIndex = 0xFFFF; // SHN_XINDEX

// Bounded reads from a file or a memory image.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly size bytes at offset; false when they are not all there.
    bool Read(uint64_t offset, void* out, uint64_t size) const
    {
        // The offset is tested first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow. With 100 bytes in all, offset 90 and size 20 fail because only
        // 10 are left.
        if (offset > Size() || size > Size() - offset)
            return false;
        return ReadInside(offset, out, size);
    }

private:
    virtual bool ReadInside(uint64_t offset, void* out, uint64_t size) const = 0;
};

// Borrows the buffer, which must outlive this object.
class MemorySource final : public Source {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    uint64_t Size() const override { return size_; }

private:
    bool ReadInside(uint64_t offset, void* out, uint64_t size) const override
    {
        // An empty vector may hand over a null pointer, which memcpy must not get even for zero
        // bytes.
        if (size != 0)
            std::memcpy(out, data_ + offset, size);
        return true;
    }
    const uint8_t* data_;
    uint64_t size_;
};

// Borrows the descriptor and trusts the size given at construction for the bounds check; if the
// file has shrunk since, pread returns 0 and the read fails.
class FileSource final : public Source {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }

private:
    bool ReadInside(uint64_t offset, void* out, uint64_t size) const override
    {
        auto* bytes = static_cast<uint8_t*>(out);
        // pread may deliver fewer bytes than asked or be interrupted by a signal, so it is
        // repeated until the whole range is in.
        while (size > 0) {
            ssize_t got = pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<uint64_t>(got);
        }
        return true;
    }
    int fd_;
    uint64_t size_;
};

// Owns the descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value, from a failed open, is left alone.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Field reader for one ELF class and byte order.
struct Layout {
    bool is64;
    bool bigEndian;

    uint64_t Get(const uint8_t* p, int size) const
    {
        // Takes bytes from the most significant down. The bytes 34 12 in little-endian order are
        // read at index 1, then 0, and give 0x1234.
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            int index = bigEndian ? i : size - 1 - i;
            value = (value << 8) | p[index];
        }
        return value;
    }
    uint64_t Word(const uint8_t* p) const { return Get(p, is64 ? 8 : 4); } // address-sized field
};

// The header fields the parser needs, with offset and size widened to 64 bits so that both classes
// share the code after ReadSection.
struct Section {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

// Needs a non-zero entrySize, since it divides by it; Parse checks that before the first call.
// Entries may be larger than the standard header: entrySize sets the stride, but only the known
// fields are read.
bool ReadSection(const Source& source, const Layout& layout, uint64_t tableOffset, uint64_t entrySize, uint64_t index,
                 Section* out)
{
    uint8_t entry[64];
    size_t needed = layout.is64 ? 64 : 40;
    // Keeps the position computed below from wrapping round to a small, readable offset.
    if (index > (UINT64_MAX - tableOffset) / entrySize)
        return false;
    if (!source.Read(tableOffset + index * entrySize, entry, needed))
        return false;
    out->name = static_cast<uint32_t>(layout.Get(entry, 4));
    out->type = static_cast<uint32_t>(layout.Get(entry + 4, 4));
    if (layout.is64) {
        out->offset = layout.Get(entry + 24, 8);
        out->size = layout.Get(entry + 32, 8);
        out->link = static_cast<uint32_t>(layout.Get(entry + 40, 4));
    } else {
        out->offset = layout.Get(entry + 16, 4);
        out->size = layout.Get(entry + 20, 4);
        out->link = static_cast<uint32_t>(layout.Get(entry + 24, 4));
    }
    return true;
}

void TakeEntries(const std::vector<uint8_t>& bytes, VersionResource* out)
{
    bool haveName = false, haveVersion = false, haveCopyright = false;
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        // The last entry may lack its NUL; it then runs to the end of the section, and start moves
        // past the end and stops the loop.
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view entry = all.substr(start, end - start);
        start = end + 1;
        // Splits at the first equals sign, so a value may contain more of them.
        size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = entry.substr(0, equals);
        std::string value(entry.substr(equals + 1));
        // The first entry of each name counts.
        if (key == "ProductName" && !haveName) {
            out->productName = std::move(value);
            // A flag rather than a test for an empty string, so a first entry with an empty value
            // still wins over a later one.
            haveName = true;
        } else if (key == "ProductVersion" && !haveVersion) {
            out->productVersion = std::move(value);
            haveVersion = true;
        } else if (key == "LegalCopyright" && !haveCopyright) {
            out->legalCopyright = std::move(value);
            haveCopyright = true;
        }
    }
}

bool Parse(const Source& source, VersionResource* out)
{
    *out = VersionResource();
    uint8_t header[64];
    // The first 16 bytes hold the class, which decides how long the rest of the header is.
    if (!source.Read(0, header, 16))
        return false;
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0)
        return false;
    if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2))
        return false;
    Layout layout{header[4] == 2, header[5] == 2};
    size_t headerSize = layout.is64 ? 64 : 52;
    if (!source.Read(0, header, headerSize))
        return false;

    uint64_t tableOffset = layout.Word(header + (layout.is64 ? 0x28 : 0x20));
    // Three 16-bit fields follow each other here in both classes: entry size, entry count and
    // index of the name table.
    const uint8_t* counts = header + (layout.is64 ? 0x3A : 0x2E);
    uint64_t entrySize = layout.Get(counts, 2);
    uint64_t count = layout.Get(counts + 2, 2);
    uint64_t namesIndex = layout.Get(counts + 4, 2);
    if (tableOffset == 0 || entrySize < (layout.is64 ? 64u : 40u))
        return false;

    // Files with many sections keep the real count and name-table index in
    // the first section header.
    Section first{};
    if (!ReadSection(source, layout, tableOffset, entrySize, 0, &first))
        return false;
    if (count == 0)
        count = first.size;
    if (namesIndex == kExtendedIndex)
        namesIndex = first.link;
    // Every entry must lie inside the file; this bounds the loop below.
    if (count == 0 || count > source.Size() / entrySize)
        return false;
    if (namesIndex >= count)
        return false;

    Section names{};
    if (!ReadSection(source, layout, tableOffset, entrySize, namesIndex, &names))
        return false;
    if (names.type == kNoBits)
        return false;

    const std::string_view wanted(kSectionName);
    char candidate[16];
    // Entry 0 is the reserved null section, already read above for the extended counts.
    for (uint64_t index = 1; index < count; ++index) {
        Section section{};
        if (!ReadSection(source, layout, tableOffset, entrySize, index, &section))
            return false;
        if (section.name >= names.size)
            continue;
        // Ten characters and the NUL make 11 bytes, which must fit candidate. A name that its
        // table cuts short cannot match and is skipped.
        uint64_t nameBytes = std::min<uint64_t>(wanted.size() + 1, names.size - section.name);
        if (nameBytes != wanted.size() + 1)
            continue;
        if (names.offset > UINT64_MAX - section.name)
            continue;
        if (!source.Read(names.offset + section.name, candidate, nameBytes))
            return false;
        // The NUL is compared too, so a longer name that merely starts the same is not taken.
        if (std::memcmp(candidate, wanted.data(), wanted.size()) != 0 || candidate[wanted.size()] != '\0')
            continue;

        // The first section of this name decides; no later one is tried. The size is checked
        // before the vector is allocated, so a damaged header cannot ask for huge memory.
        if (section.type == kNoBits || section.size > kMaxSectionSize)
            return false;
        std::vector<uint8_t> bytes(section.size);
        if (!source.Read(section.offset, bytes.data(), bytes.size()))
            return false;
        TakeEntries(bytes, out);
        return true;
    }
    return false;
}

} // namespace

bool ParseVersionResource(const void* image, size_t size, VersionResource* out)
{
    if (image == nullptr) {
        *out = VersionResource();
        return false;
    }
    return Parse(MemorySource(image, size), out);
}

bool ReadVersionResource(const std::string& path, VersionResource* out)
{
    *out = VersionResource();
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is checked afterwards on the open
    // descriptor, so it is that of the very file being read.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return Parse(FileSource(fd.get(), static_cast<uint64_t>(st.st_size)), out);
}

} // namespace corvane::version
