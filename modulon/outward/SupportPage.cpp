#include "modulon/outward/SupportPage.h"

#include "common/StoredPassword.h"
#include "common/UrlEncode.h"
#include "platform/process/WebBrowser.h"

#include <charconv>

#ifndef CORVANE_SUPPORT_SITE_HOST
#define CORVANE_SUPPORT_SITE_HOST "support.corvane.example"
#endif

namespace corvane::modulon {
namespace {

CVString ReadWide(SettingsAccess& settings, const char16_t* subPath, const char16_t* valueName)
{
    return settings.ReadStringW(CVUnicodeString(subPath), CVUnicodeString(valueName)).ToUtf8();
}

CVString ReadWithFallback(SettingsAccess& settings, const char16_t* accountName, const char16_t* commonName)
{
    CVString value = ReadWide(settings, u"Account", accountName);
    if (value.IsEmpty())
        value = ReadWide(settings, u"Common", commonName);
    return value;
}

CVString Decimal(int32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return CVString(digits, static_cast<uint64_t>(result.ptr - digits));
}

} // namespace

void SplitFullName(const CVString& fullName, CVString& firstName, CVString& lastName)
{
    const char* text = fullName.CStr();
    int64_t blank = -1;
    for (int64_t i = fullName.Length() - 1; i >= 0; --i)
        if (text[i] == ' ') {
            blank = i;
            break;
        }
    if (blank < 0) {
        firstName = fullName;
        lastName.Clear();
        return;
    }
    firstName = fullName.Substr(0, static_cast<uint64_t>(blank));
    lastName = fullName.Substr(static_cast<uint64_t>(blank) + 1);
}

bool ReadManagerAccount(SettingsAccess& settings, ManagerAccount& account)
{
    account.firstName = ReadWithFallback(settings, u"FirstName", u"Registration First Name");
    account.lastName = ReadWithFallback(settings, u"LastName", u"Registration Last Name");
    if (account.firstName.IsEmpty() && account.lastName.IsEmpty())
        SplitFullName(ReadWide(settings, u"Common", u"Registration Name"), account.firstName, account.lastName);
    account.company = ReadWithFallback(settings, u"Company", u"Registration Company");
    account.email = ReadWithFallback(settings, u"Email", u"Registration Email");

    account.password.Clear();
    const ByteBuffer stored = settings.ReadBinary("Account", "Password");
    if (!stored.IsEmpty()) {
        // A password that cannot be deciphered simply reads as none.
        DecipherStoredPassword(stored, account.password);
    } else {
        account.password = ReadWide(settings, u"Account", u"TempPassword");
        ByteBuffer enciphered;
        // The clear text stays only until its enciphered form is stored.
        if (EncipherStoredPassword(account.password, enciphered) &&
            settings.WriteBinary("Account", "Password", enciphered))
            settings.DeleteValue("Account", "TempPassword");
    }
    return !account.firstName.IsEmpty() && !account.lastName.IsEmpty() && !account.email.IsEmpty();
}

CVString MakeSupportSlug(const CVString& text)
{
    CVString slug(text.CStr(), static_cast<uint64_t>(text.Length()));
    slug = slug.Replace(" ", "-").ToLower(); // ASCII letters only, whatever the host's locale
    return UrlEncode(slug);
}

SupportPage::SupportPage(ManagerAccess& manager, SettingsAccess& settings, AddressOpener opener, CVString siteHost)
    : manager(manager), settings(settings), opener(std::move(opener)), siteHost(std::move(siteHost))
{
    if (!this->opener)
        this->opener = [](const CVString& address) { return corvane::process::OpenWebAddress(address.CStr()); };
    if (this->siteHost.IsEmpty())
        this->siteHost = CORVANE_SUPPORT_SITE_HOST;
}

CVString SupportPage::MakeSupportAddress(IVideoEffect* effect, const char* libraryName, int32_t effectIndex,
                                         int32_t pageId)
{
    const CVString library(libraryName);
    const CVString product = library.Replace("Corvane ", "");
    if (product.IsEmpty())
        return CVString();

    CVString effectName;
    {
        CCritSectLock lock(&manager.ManagerLock());
        IEffectLibrary* effectLibrary = manager.FindOrLoadLibrary(library);
        if (!effectLibrary)
            return CVString();
        IVideoEffect* probe = effectLibrary->CreateEffect(static_cast<uint32_t>(effectIndex));
        if (!probe)
            return CVString();
        effectName = probe->GetName();
        probe->Release();
    }
    if (effectName.IsEmpty())
        return CVString();

    CVString version = manager.ChosenProductBuild(effect, library, effectIndex);
    if (version.IsEmpty())
        version = "1.0.0";
    const CVString hostName = manager.GetEffectHostName(effect);
    CVString family = manager.FindHostFamily(hostName);
    if (family.IsEmpty())
        family = hostName;
    if (family.IsEmpty())
        family = "OpenFX";

    // Built by concatenation: the address is never cut, however long the
    // names are.
    CVString address = CVString("http://") + siteHost + "/support/" + MakeSupportSlug(product) + "/" +
                       MakeSupportSlug(version) + "/" + MakeSupportSlug(effectName) + "/" + MakeSupportSlug(family) +
                       "?id=" + Decimal(pageId);
    ManagerAccount account;
    ReadManagerAccount(settings, account);
    if (!account.email.IsEmpty())
        address.Append(CVString("&email=") + UrlEncode(account.email));
    address.Append("&language=En");
    address.Append("&platform=Win");
    return address;
}

bool SupportPage::OpenSupportPage(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId,
                                  void* /*ownerWindow*/)
{
    const CVString address = MakeSupportAddress(effect, libraryName, effectIndex, pageId);
    return !address.IsEmpty() && opener(address);
}

bool SupportPage::OpenSupportPageForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, int32_t pageId,
                                           void* ownerWindow)
{
    CVString libraryName;
    int32_t effectIndex = 0;
    if (!registeredEffect || !manager.FindRegistration(registeredEffect, libraryName, effectIndex))
        return false;
    return OpenSupportPage(effect, libraryName.CStr(), effectIndex, pageId, ownerWindow);
}

} // namespace corvane::modulon
