// The vendor's support web page for an effect, and the manager's reader of
// the stored account.
#pragma once

#include "modulon/outward/OutwardServices.h"

#include <functional>

namespace corvane::modulon {

// The stored account as the manager reads it; every field UTF-8.
struct ManagerAccount {
    CVString firstName;
    CVString lastName;
    CVString company;
    CVString email;
    CVString password;
};

// Splits a full name at its last blank: the text before it is the first
// name, the text after it the last name; without a blank all of it is the
// first name.
void SplitFullName(const CVString& fullName, CVString& firstName, CVString& lastName);

// Reads the account under "Account" with its "Common" fallbacks. A password
// still held in clear as "TempPassword" is enciphered into "Password" and,
// once that is stored, removed. True when first name, last name and e-mail
// address are all non-empty.
bool ReadManagerAccount(SettingsAccess& settings, ManagerAccount& account);

// Blanks become "-", ASCII letters lower case, then URL encoding.
CVString MakeSupportSlug(const CVString& text);

class SupportPage {
public:
    using AddressOpener = std::function<bool(const CVString& address)>;

    // opener defaults to the user's web browser; siteHost to the build's
    // support site.
    SupportPage(ManagerAccess& manager, SettingsAccess& settings, AddressOpener opener = {},
                CVString siteHost = CVString());

    // The support address for the effect at libraryName/effectIndex; empty
    // when there is no product name, no library, no effect or no effect name.
    CVString MakeSupportAddress(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId);

    bool OpenSupportPage(IVideoEffect* effect, const char* libraryName, int32_t effectIndex, int32_t pageId,
                         void* ownerWindow);
    bool OpenSupportPageForEffect(IVideoEffect* effect, IVideoEffect* registeredEffect, int32_t pageId,
                                  void* ownerWindow);

private:
    ManagerAccess& manager;
    SettingsAccess& settings;
    AddressOpener opener;
    CVString siteHost;
};

} // namespace corvane::modulon
