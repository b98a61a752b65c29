// Which installed products offer an effect to the current host.
#pragma once

#include "common/CVString.h"
#include "common/SkuRecord.h"

#include <vector>

namespace corvane::modulon {

// Whether a product lists the host: an empty host name matches every
// product; otherwise one of the product's host names must equal, ignoring
// case, "All", the host name, or the display name or family of the host's
// row in the host table.
bool HostMatchesProduct(const SkuRecord& product, const CVString& hostName) noexcept;

// Whether an effect of a library is offered under a host name: always under
// the maker's standalone programs and when no product is installed;
// otherwise a library that an installed product carries is offered only
// through a product that lists the host and the effect. Products of the
// maker's own program lines never restrict a library.
bool IsEffectAvailable(const std::vector<SkuRecord>& products, const CVString& libraryName, const CVString& effectName,
                       const CVString& hostName) noexcept;

} // namespace corvane::modulon
