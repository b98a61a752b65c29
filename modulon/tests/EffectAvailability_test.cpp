/*
 * Checks which effects are offered in which host, given product records that list hosts and, for
 * each library, effects. HostMatchesProduct is tested alone first; the cases for IsEffectAvailable
 * then combine host names with effect lists and product names. Both functions get what they work
 * on as arguments, so the tests build their own records and share no state.
 */
#include "modulon/EffectAvailability.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace corvane::modulon;

namespace {

SkuRecord Product(const char16_t* name, const char* family, std::initializer_list<const char*> plugins,
                  std::initializer_list<const char*> hosts)
{
    SkuRecord product;
    product.name = CVUnicodeString(name);
    // Indexing creates the entry even when plugins is empty, so the product still carries the
    // library, only with no effects listed.
    CVStringList& list = product.familyPlugins[CVString(family)];
    for (const char* plugin : plugins)
        list.push_back(CVString(plugin));
    for (const char* host : hosts)
        product.hostNames.push_back(CVString(host));
    return product;
}

TEST(HostMatchesProduct, ListedNamesMatchTheHostItsDisplayNameOrItsFamilyWholeAndIgnoringCase)
{
    // Listed names are compared whole; the tolerance lies in finding the host's row. "Adobe After
    // Effects 2024" still finds its row and through it the family "Premiere Pro", while a listed
    // "Premiere" does not match "Adobe Premiere Pro".
    struct Case {
        const char* listed;
        const char* hostName;
        bool matches;
    };
    const Case cases[] = {
        {"All", "Grass Valley EDIUS X", true},
        {"all", "Grass Valley EDIUS X", true},
        {"Grass Valley EDIUS X", "grass valley edius x", true}, // the host name itself
        {"Grass Valley EDIUS", "EDIUS X", true},                // its row's display name
        {"edius", "EDIUS X", true},                             // its row's family
        {"Premiere Pro", "Adobe After Effects 2024", true},     // After Effects is of that family
        {"Premiere", "Adobe Premiere Pro", false},              // whole names only
        {"Premiere Pro", "Grass Valley EDIUS", false},
        {"Unknown Editor", "Unknown Editor", true}, // no row: the name stands for both
        {"Unknown", "Unknown Editor", false},
        {"Nothing", "", true}, // no host: every product
    };
    for (const Case& c : cases) {
        // "Other" stands first, so a match has to be found beyond the first listed name.
        const SkuRecord product = Product(u"Suite", "Lettrix", {"Blur"}, {"Other", c.listed});
        EXPECT_EQ(HostMatchesProduct(product, CVString(c.hostName)), c.matches) << c.listed << " / " << c.hostName;
    }
    // An empty host list does not mean every host; that takes the entry "All".
    EXPECT_FALSE(HostMatchesProduct(Product(u"Suite", "Lettrix", {}, {}), CVString("Apple Motion")));
}

TEST(IsEffectAvailable, LibraryCarriedByAProductIsOfferedOnlyWhereThatProductListsHostAndEffect)
{
    const std::vector<SkuRecord> premiere = {Product(u"Lettrix Suite", "Lettrix", {"Blur"}, {"Premiere Pro"})};
    const std::vector<SkuRecord> everywhere = {Product(u"Lettrix Suite", "Lettrix", {"Blur"}, {"All"})};
    // Neither product lists Glow, so its being available below must come from the product names,
    // which are recognised whatever their case.
    const std::vector<SkuRecord> own = {Product(u"Corvane LETTRIX PRO 11", "Lettrix", {"Blur"}, {"Premiere Pro"}),
                                        Product(u"brookcast studio", "Lettrix", {}, {"All"})};
    // Host and effect have to be listed by the same product: Glow in Premiere Pro is refused
    // although one product lists that host and the other that effect.
    const std::vector<SkuRecord> two = {Product(u"Lettrix Suite", "Lettrix", {"Blur"}, {"Premiere Pro"}),
                                        Product(u"Lettrix Edius", "Lettrix", {"Blur", "Glow"}, {"EDIUS"})};
    const std::vector<SkuRecord> none;

    struct Case {
        const std::vector<SkuRecord>* products;
        const char* library;
        const char* effect;
        const char* host;
        bool available;
    };
    // A library that no product carries is not restricted, which is why an empty product list
    // still offers Glow.
    const Case cases[] = {
        {&premiere, "Lettrix", "Blur", "Adobe Premiere Pro 2024", true},
        {&premiere, "Lettrix", "Blur", "Grass Valley EDIUS", false},      // another host
        {&premiere, "Lettrix", "Glow", "Adobe Premiere Pro 2024", false}, // not listed
        {&premiere, "Lettrix", "blur", "Adobe Premiere Pro 2024", false}, // effect names keep their case
        {&premiere, "Other", "Anything", "Grass Valley EDIUS", true},     // no product carries it
        {&premiere, "Lettrix", "Glow", "LettrixStandalone", true},        // the maker's own programs
        {&premiere, "Lettrix", "Glow", "my brookcaststandalone", true},
        {&everywhere, "Lettrix", "Blur", "Grass Valley EDIUS", true},
        {&own, "Lettrix", "Glow", "Grass Valley EDIUS", true}, // those products never restrict
        {&two, "Lettrix", "Glow", "Grass Valley EDIUS X", true},
        {&two, "Lettrix", "Glow", "Adobe Premiere Pro", false},
        {&none, "Lettrix", "Glow", "Grass Valley EDIUS", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEffectAvailable(*c.products, CVString(c.library), CVString(c.effect), CVString(c.host)),
                  c.available)
            << c.library << " / " << c.effect << " / " << c.host;
}

} // namespace
