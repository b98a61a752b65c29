// The user's account as the desktop program keeps it, stored under "Account"
// with fallbacks under "Common". The effect manager reads the same values, so
// their names, types and the password's cipher are shared with it.
#pragma once

#include "common/CVString.h"

namespace corvane::stowmaster {

class CVUserAccount {
public:
    // UTF-8 text each; the password is the user's text as opaque bytes.
    CVString firstName;
    CVString lastName;
    CVString company;
    CVString email;
    CVString password;

    // Reads the record (user's settings first, then the machine's; the
    // password from the user's settings only). True when first name, last
    // name and e-mail address are all non-empty. A stored password that
    // cannot be deciphered loads as none.
    bool LoadAccount() noexcept;

    // Writes the names, company and e-mail address as wide text values and
    // the password enciphered as a binary value ("Password" is the empty wide
    // text while no password is stored). With allUsers the names, company
    // and e-mail address go to the machine's settings first, whose failures
    // do not count; the password never does (every user may read the
    // machine's settings), and a "Password" or "TempPassword" found there is
    // removed. Once "Password" is written, the installer's clear-text
    // "TempPassword" is removed from the user's settings. True when every
    // write to the user's settings (and the encipherment) succeeded.
    bool SaveAccount(bool allUsers) const noexcept;
};

} // namespace corvane::stowmaster
