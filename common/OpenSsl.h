// OpenSSL helpers: the thread's error queue as text, and the Blowfish-CBC
// cipher (zero initialisation vector, PKCS #7 padding) that protects the
// stored account password. The cipher comes from OpenSSL's legacy provider,
// loaded once into a private library context so that the host process's own
// OpenSSL state is never touched.
#pragma once

#include "common/ByteBuffer.h"
#include "common/CVString.h"

#include <cstdint>
#include <span>

// Blowfish reads exactly this many key bytes.
inline constexpr size_t kBlowfishKeyBytes = 16;

// Prints the calling thread's OpenSSL error queue (emptying it) into text;
// empty when the queue was empty.
void GetOpenSslErrorText(CVString& text) noexcept;

// Enciphers input into output, whose length becomes the input length rounded
// up to the next multiple of 8 (a whole extra block for a multiple of 8, so
// an empty input gives 8 bytes). On failure output is empty, errorText holds
// the reason and the result is false. input and output may be one object.
bool EncryptBytes(CVString& errorText, const ByteBuffer& input, ByteBuffer& output,
                  std::span<const uint8_t, kBlowfishKeyBytes> key) noexcept;

// The reverse of EncryptBytes with the same key; false (output empty) for
// input that is not a whole number of blocks or whose padding is wrong.
bool DecryptBytes(CVString& errorText, const ByteBuffer& input, ByteBuffer& output,
                  std::span<const uint8_t, kBlowfishKeyBytes> key) noexcept;
