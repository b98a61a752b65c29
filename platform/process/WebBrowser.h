// Opening a web address in the user's browser.
#pragma once

#include "platform/process/Process.h"

#include <string>

namespace corvane::process {

// Starts "xdg-open" (found on PATH) with the address as its one argument;
// true when the opener started.
bool OpenWebAddress(const std::string& address);

// The same, with the opener running as user (StartDetachedAs).
bool OpenWebAddressAs(const UserAccount& user, const std::string& address);

} // namespace corvane::process
