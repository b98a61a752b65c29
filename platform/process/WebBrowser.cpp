#include "platform/process/WebBrowser.h"

namespace corvane::process {

bool OpenWebAddress(const std::string& address)
{
    if (address.empty())
        return false;
    return StartDetached("xdg-open", {address}).started;
}

bool OpenWebAddressAs(const UserAccount& user, const std::string& address)
{
    if (address.empty())
        return false;
    return StartDetachedAs(user, "xdg-open", {address}).started;
}

} // namespace corvane::process
