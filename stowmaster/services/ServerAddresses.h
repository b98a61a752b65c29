// Where the vendor's servers are. Each address is the setting of that name
// under "Stowmaster" when it holds a usable value, else the build's default:
//
//   "Account Server"  scheme and host (and port) of the account server, for
//                     example "https://accounts.corvane.example"; only an
//                     "https" address is taken, because every request carries
//                     the user's e-mail address and many the password.
//   "Update Server"   scheme and host (and port) of the download server that
//                     holds the update feeds; "https" or "http".
#pragma once

#include "common/CVString.h"

namespace corvane::stowmaster {

inline constexpr const char kServerSettingsSubPath[] = "Stowmaster";
inline constexpr const char kAccountServerValue[] = "Account Server";
inline constexpr const char kUpdateServerValue[] = "Update Server";

// The fixed parts of the servers' protocols.
inline constexpr const char kAccountScriptPath[] = "/stowdeck.php?";
inline constexpr const char kFeedPlatform[] = "Windows";

// The account server's address followed by the script path: the query is
// appended to it directly.
CVString GetAccountServerEndpoint() noexcept;

// The update feed of a product: "/downloads/Windows/<key>.xml" on the update
// server; the key is used as given (already encoded).
CVString GetUpdateFeedUrl(const CVString& productKey) noexcept;

} // namespace corvane::stowmaster
