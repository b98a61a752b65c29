#include "platform/process/WebBrowser.h"

#include "platform/process/Process.h"

namespace corvane::process {

bool OpenWebAddress(const std::string& address)
{
    if (address.empty())
        return false;
    return StartDetached("xdg-open", {address}).started;
}

} // namespace corvane::process
