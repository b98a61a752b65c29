// The pieces of the product queries that stand on their own: versions, the
// plug-ins mask test, and the buffer protocol of the name and identifier
// queries.
#pragma once

#include "modulon/interfaces/ServiceInterfaces.h"
#include "common/BitMask.h"
#include "common/CVString.h"
#include "common/CVVersion.h"
#include "common/SkuRecord.h"

#include <cstddef>
#include <vector>

#include <cstdint>

namespace corvane::modulon {

// The installed products: one catalogue record per product of the
// installation-status file beside the common installation folder, in the
// file's order, from the "SKU" folder beside it. Products whose catalogue file
// is missing or names no product are left out; an empty folder gives none.
std::vector<SkuRecord> ReadInstalledProducts(const CVUnicodeString& commonFolder) noexcept;

// Major, minor and build of a version: its first, second and fourth
// numbers.
ProductVersion ToProductVersion(const CVVersion& version) noexcept;

// Whether a is the greater version, comparing the four numbers in order.
bool IsGreaterVersion(const CVVersion& a, const CVVersion& b) noexcept;

// Whether bit `bit` of a hexadecimal mask text is set (false beyond the
// mask's length or for text that is no mask).
bool IsMaskBitSet(const CVString& maskText, uint32_t bit) noexcept;

// The name and identifier queries' buffer protocol: an empty text answers
// false and leaves *size alone; a text shorter than *size is copied with its
// NUL, the rest of the *size bytes filled with NULs, and answers true;
// otherwise *size becomes the length plus one and the answer is false with
// the buffer untouched. A null buffer is only measured.
bool CopyProductText(const CVString& text, char* buffer, uint32_t* size) noexcept;

// Number of set bits.
size_t CountSetBits(const BitMask& mask) noexcept;

inline CVVersion ReadBuildVersion(const CVUnicodeString& build) noexcept { return CVVersion::Parse(build.ToUtf8()); }

// The product an effect of a library belongs to, among the installed
// products in their order; null when none carries it. A candidate carries the
// library's plug-ins, lists the host (hostMatches(product)) and has the
// effect index's bit in its plug-ins mask for the library. With a feature
// mask from the effect (length above 0) and one in the candidate for the
// library, the candidate scores the set bits both share; a score at least the
// best so far takes the choice, so among equal scores the later product wins.
// Otherwise the candidate takes the choice when nothing is chosen yet or
// when its build is greater than the chosen one's (an empty build reads as
// 0.0.0.0), and the best score stays.
template <class Product, class HostMatcher>
const Product* ChooseProductRecord(const std::vector<Product>& products, const CVString& libraryName,
                                   int32_t effectIndex, const BitMask& effectFeatures, HostMatcher&& hostMatches)
{
    const Product* chosen = nullptr;
    size_t bestScore = 0;
    for (const Product& product : products) {
        if (product.familyPlugins.find(libraryName) == product.familyPlugins.end() || !hostMatches(product))
            continue;
        const auto pluginsMask = product.familyPluginsMask.find(libraryName);
        if (pluginsMask == product.familyPluginsMask.end() ||
            !IsMaskBitSet(pluginsMask->second, static_cast<uint32_t>(effectIndex)))
            continue;
        const auto featureMask = product.familyFeatureMask.find(libraryName);
        if (effectFeatures.Size() > 0 && featureMask != product.familyFeatureMask.end()) {
            const size_t score = CountSetBits(effectFeatures.And(featureMask->second));
            if (score < bestScore)
                continue;
            chosen = &product;
            bestScore = score;
        } else {
            // The first candidate is taken whatever its build, so a product
            // without a build text is still found.
            if (chosen == nullptr || IsGreaterVersion(ReadBuildVersion(product.build), ReadBuildVersion(chosen->build)))
                chosen = &product;
        }
    }
    return chosen;
}

} // namespace corvane::modulon
