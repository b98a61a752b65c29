#include "modulon/EffectAvailability.h"

#include "modulon/CModulon.h"

#include "common/CCritSect.h"
#include "common/HostTable.h"

namespace corvane::modulon {

namespace {

bool ContainsNoCase(const CVString& text, const char* pattern) noexcept
{
    return text.FindNoCase(CVString(pattern)) != CVString::npos;
}

bool ContainsNoCase(const CVUnicodeString& text, const char16_t* pattern) noexcept
{
    return text.FindNoCase(CVUnicodeString(pattern)) != CVUnicodeString::npos;
}

// Same length, equal ignoring ASCII case.
bool EqualsNoCase(const CVString& a, const CVString& b) noexcept
{
    return a.Length() == b.Length() && a.FindNoCase(b) == 0;
}

} // namespace

bool HostMatchesProduct(const SkuRecord& product, const CVString& hostName) noexcept
{
    if (hostName.IsEmpty())
        return true;
    CVString displayName = hostName;
    CVString family = hostName;
    if (const HostEntry* entry = FindHostEntry(hostName)) {
        displayName = CVString(entry->displayName);
        family = CVString(entry->family);
    }
    const CVString all("All");
    for (const CVString& listed : product.hostNames) {
        if (EqualsNoCase(listed, all) || EqualsNoCase(listed, hostName) || EqualsNoCase(listed, displayName) ||
            EqualsNoCase(listed, family))
            return true;
    }
    return false;
}

bool IsEffectAvailable(const std::vector<SkuRecord>& products, const CVString& libraryName, const CVString& effectName,
                       const CVString& hostName) noexcept
{
    for (const char* standalone : {"LettrixLiveStandalone", "LettrixStandalone", "BrookcastStandalone"})
        if (ContainsNoCase(hostName, standalone))
            return true;
    if (products.empty())
        return true;

    bool carried = false;
    for (const SkuRecord& product : products) {
        if (ContainsNoCase(product.name, u"Lettrix Pro") || ContainsNoCase(product.name, u"Lettrix Live") ||
            ContainsNoCase(product.name, u"Brookcast"))
            continue;
        auto plugins = product.familyPlugins.find(libraryName);
        if (plugins == product.familyPlugins.end())
            continue;
        carried = true;
        if (!HostMatchesProduct(product, hostName))
            continue;
        for (const CVString& plugin : plugins->second)
            if (plugin == effectName)
                return true;
    }
    return !carried;
}

bool CModulon::IsEffectAvailable(const CVString& libraryName, const CVString& effectName)
{
    CCritSectLock guard(&lock);
    return corvane::modulon::IsEffectAvailable(products, libraryName, effectName, host.hostName);
}

} // namespace corvane::modulon
