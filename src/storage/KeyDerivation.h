#pragma once

#include "platform/BoundedRead.h"
#include "storage/BlockCrypt.h"
#include "storage/Md5.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvane {

// The key as SigKeys holds it: up to 64 bytes, of which the first
// KeyLength are the key. These helpers work on those fields so that the
// key operations stay thin.
using KeyBytes = std::array<std::uint8_t, 64>;

// Sets key bytes from hexadecimal text and returns the number set: one byte
// per pair of characters, at most 64 (text beyond 128 characters is ignored),
// 0 for empty text, which changes no byte. Digits of either case give the
// same bytes. The conversion is the historical one and stored keys depend on
// it: a character c counts as c - '0' when it is a decimal digit and as
// (c upper-cased) - 55 otherwise, the high digit keeps the low four bits of
// its value and the low digit all eight, ORed in. The missing second digit of
// an odd-length text counts as a terminating NUL, -55, so "A" gives 0xE9.
std::int16_t KeyFromHexText(std::string_view text, KeyBytes& key);

// Writes the first keyLength key bytes as upper-case hexadecimal, high digit
// first, stopping after size - 1 characters, then a NUL. Nothing is written
// when size is 0; a key length of zero or below gives the empty text.
void KeyToHexText(const KeyBytes& key, std::int32_t keyLength, char* buffer, std::size_t size);

// The cipher key: the first 8 key bytes, whatever the key length, each ANDed
// with 0x1F.
CipherKey GetCipherKey(const KeyBytes& key);

// Places a 16-byte digest at the start of the key and sets the key length to
// 16: how an auto key or a key file becomes the key.
void SetKeyFromDigest(const Md5Digest& digest, KeyBytes& key, std::int16_t& keyLength);

// The most of a key file that is hashed: a file beyond it is refused, as
// one that does not end (a device) or never comes (a FIFO) is. Keys are
// files of a few bytes to a few megabytes; this is far above them and still
// bounds the time a wrong path can cost.
constexpr std::size_t MaxKeyFileHashed = std::size_t{64} << 20;

// The MD5 of a whole file, read in pieces, with `scratch` as the running
// state. False, with digest and scratch untouched, when the path cannot be
// opened or names anything but a regular file (a directory, a FIFO, a
// device); false, with the digest untouched, when the file cannot be read to
// its end or holds more than MaxKeyFileHashed bytes. `why`, when given, says
// which.
bool HashKeyFile(const std::string& path, Md5State& scratch, Md5Digest& digest,
                 ReadResult* why = nullptr);

} // namespace Orvane
