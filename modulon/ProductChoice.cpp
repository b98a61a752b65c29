/*
 * Reads the installed products' catalogue records and supplies the helpers that choose among them
 * and hand out their data. ReadInstalledProducts builds the list, which ChooseProductRecord then
 * sifts with IsMaskBitSet, CountSetBits and IsGreaterVersion. ToProductVersion and CopyProductText
 * shape the chosen product's data for the caller.
 */
#include "modulon/ProductChoice.h"

#include "common/InstallationStatus.h"

#include "platform/diag/Boundary.h"

#include <cstring>

namespace corvane::modulon {

std::vector<SkuRecord> ReadInstalledProducts(const CVUnicodeString& commonFolder) noexcept
{
    std::vector<SkuRecord> products;
    if (commonFolder.IsEmpty())
        return products;
    try {
        InstallationStatus status;
        ReadInstallationStatus(status, InstallationStatusFilePath(commonFolder));
        for (const InstalledProduct& installed : status.products) {
            // An ID that would name a file outside the catalogue folder has
            // no path, and so no record.
            const CVUnicodeString path = SkuFilePath(commonFolder, installed.id);
            if (path.IsEmpty())
                continue;
            SkuRecord record;
            LoadSkuFile(record, path);
            if (!record.id.IsEmpty())
                products.push_back(std::move(record));
        }
    } catch (...) {
        corvane::diag::ReportCurrentException("ReadInstalledProducts");
        // Out of memory: the products read so far serve.
    }
    return products;
}

ProductVersion ToProductVersion(const CVVersion& version) noexcept
{
    return ProductVersion{version.major, version.minor, version.build};
}

bool IsGreaterVersion(const CVVersion& a, const CVVersion& b) noexcept
{
    const int32_t left[] = {a.major, a.minor, a.patch, a.build};
    const int32_t right[] = {b.major, b.minor, b.patch, b.build};
    for (size_t i = 0; i < 4; ++i) {
        if (left[i] != right[i])
            return left[i] > right[i];
    }
    return false;
}

bool IsMaskBitSet(const CVString& maskText, uint32_t bit) noexcept
{
    BitMask mask;
    ParseHexMask(mask, maskText);
    // The range test comes first, so Get is not asked for a bit beyond the mask.
    return bit < mask.Size() && mask.Get(bit);
}

bool CopyProductText(const CVString& text, char* buffer, uint32_t* size) noexcept
{
    if (size == nullptr || text.IsEmpty())
        return false;
    const uint64_t length = static_cast<uint64_t>(text.Length());
    // Equality is refused too, because the NUL needs room: "abc" with size 3 sets *size to 4 and
    // answers false, while size 8 copies three bytes and fills the other five with NULs.
    if (buffer == nullptr || length >= *size) {
        *size = length + 1 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(length + 1);
        return false;
    }
    std::memcpy(buffer, text.Data(), length);
    std::memset(buffer + length, 0, *size - length);
    return true;
}

size_t CountSetBits(const BitMask& mask) noexcept
{
    size_t count = 0;
    for (size_t bit = 0; bit < mask.Size(); ++bit)
        count += mask.Get(bit) ? 1 : 0;
    return count;
}

} // namespace corvane::modulon
