#include "stowmaster/services/ServerAddresses.h"

#include "common/RegistrySettings.h"

#ifndef CORVANE_ACCOUNT_SERVER
#define CORVANE_ACCOUNT_SERVER "https://accounts.corvane.example"
#endif
#ifndef CORVANE_UPDATE_SERVER
#define CORVANE_UPDATE_SERVER "https://downloads.corvane.example"
#endif

namespace corvane::stowmaster {
namespace {

bool StartsWithNoCase(const CVString& text, const char* prefix)
{
    const CVString start(prefix);
    return text.Length() > start.Length() && text.Substr(0, static_cast<uint64_t>(start.Length())).ToLower() == start;
}

CVString WithoutTrailingSlashes(CVString address)
{
    while (address.Length() > 0 && address.CharAt(static_cast<uint64_t>(address.Length() - 1)) == '/')
        address = address.Substr(0, static_cast<uint64_t>(address.Length() - 1));
    return address;
}

CVString ServerSetting(const char* valueName)
{
    return WithoutTrailingSlashes(TrimString(ReadSettingString(kServerSettingsSubPath, valueName)));
}

} // namespace

CVString GetAccountServerEndpoint() noexcept
{
    CVString server = ServerSetting(kAccountServerValue);
    if (!StartsWithNoCase(server, "https://"))
        server = CORVANE_ACCOUNT_SERVER;
    return server + kAccountScriptPath;
}

CVString GetUpdateFeedUrl(const CVString& productKey) noexcept
{
    CVString server = ServerSetting(kUpdateServerValue);
    if (!StartsWithNoCase(server, "https://") && !StartsWithNoCase(server, "http://"))
        server = CORVANE_UPDATE_SERVER;
    return server + "/downloads/" + kFeedPlatform + "/" + productKey + ".xml";
}

} // namespace corvane::stowmaster
