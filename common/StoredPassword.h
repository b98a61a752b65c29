// The cipher of the stored account password, shared by the effect manager and
// the desktop program: Blowfish-CBC with a zero initialisation vector and
// block padding, under a 16-byte key taken from the build's key material.
// The key is made afresh for every use and wiped afterwards; it is never
// written anywhere.
#pragma once

#include "common/ByteBuffer.h"
#include "common/CVString.h"

// Bytes of key material the build provides; the cipher uses the first 16.
inline constexpr size_t kAccountKeyMaterialBytes = 64;

// The ciphertext of the password's bytes (an empty password gives one
// block). False, ciphertext empty, when the cipher fails.
bool EncipherStoredPassword(const CVString& password, ByteBuffer& ciphertext) noexcept;

// The password from its ciphertext; false, password empty, for ciphertext
// that is not a whole number of blocks, has wrong padding or another key.
bool DecipherStoredPassword(const ByteBuffer& ciphertext, CVString& password) noexcept;
