// Opening a web address in the user's browser.
#pragma once

#include <string>

namespace corvane::process {

// Starts "xdg-open" (found on PATH) with the address as its one argument;
// true when the opener started.
bool OpenWebAddress(const std::string& address);

} // namespace corvane::process
