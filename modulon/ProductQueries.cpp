// Installed products and the product queries.
#include "modulon/CModulon.h"

#include "common/Bundles.h"
#include "common/CCritSect.h"
#include "modulon/EffectAvailability.h"
#include "modulon/ProductChoice.h"

#include "platform/diag/Boundary.h"

namespace corvane::modulon {

void CModulon::DiscoverInstalledProducts()
{
    CCritSectLock guard(&lock);
    // The whole list is replaced under the lock, so pointers into the old one must not be kept
    // past their own locked section.
    products = ReadInstalledProducts(GetCommonInstallPath());
}

ChosenProduct CModulon::ChooseProduct(IVideoEffect* effect, const CVString& libraryName, int32_t effectIndex)
{
    // The effect is asked before this method takes the lock, so it does not itself hold the lock
    // during those calls.
    const CVString hostName = GetEffectHostName(effect);
    BitMask features;
    CVString content;
    GetEffectFeatures(effect, features, content);

    CCritSectLock guard(&lock);
    ChosenProduct answer;
    const SkuRecord* chosen =
        ChooseProductRecord(products, libraryName, effectIndex, features,
                            [&hostName](const SkuRecord& product) { return HostMatchesProduct(product, hostName); });
    if (chosen != nullptr) {
        // chosen points into products, which DiscoverInstalledProducts replaces under the same
        // lock, so the texts are copied out before the guard ends. With no match the answer stays
        // as constructed.
        answer.id = chosen->id.ToUtf8();
        answer.name = chosen->name.ToUtf8();
        answer.build = chosen->build.ToUtf8();
        answer.prefix = chosen->prefix.ToUtf8();
    }
    return answer;
}

ProductVersion CModulon::GetEffectProductVersion(IVideoEffect* effect, IVideoEffect* registeredEffect)
{
    CVString libraryName;
    int32_t effectIndex = 0;
    // registeredEffect supplies only the library name and index; effect supplies the host name and
    // features that steer the choice.
    if (!FindRegistration(registeredEffect, libraryName, effectIndex))
        return ProductVersion{0, 0, 0};
    return GetProductVersion(effect, libraryName.CStr(), effectIndex);
}

ProductVersion CModulon::GetProductVersion(IVideoEffect* effect, const char* libraryName, int32_t effectIndex)
{
    return corvane::diag::Boundary("CModulon::GetProductVersion", ProductVersion{0, 0, 0}, [&] {
        return ToProductVersion(CVVersion::Parse(ChooseProduct(effect, CVString(libraryName), effectIndex).build));
    });
}

bool CModulon::GetProductName(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, char* buffer,
                              uint32_t* bufferSize)
{
    return corvane::diag::Boundary("CModulon::GetProductName", false, [&] {
        // The choice is made anew on each call, so a caller that measures first and fetches second
        // can meet a different length if the products were read again in between.
        return CopyProductText(ChooseProduct(effect, CVString(libraryName), effectIndex).name, buffer, bufferSize);
    });
}

bool CModulon::GetProductId(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, char* buffer,
                            uint32_t* bufferSize)
{
    return corvane::diag::Boundary("CModulon::GetProductId", false, [&] {
        return CopyProductText(ChooseProduct(effect, CVString(libraryName), effectIndex).id, buffer, bufferSize);
    });
}

} // namespace corvane::modulon
