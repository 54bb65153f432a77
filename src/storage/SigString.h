#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvane {

class SigFile;
class SigKeys;
class Signature;

// The signature string and the two texts, at the signature's level, so that
// the control's methods only convert host text and request repaints.
//
// The signature string is the record of WriteSigFile under the current modes
// and save flags, each byte as two hex digits, high digit first, upper case,
// with nothing around them: n bytes give 2n characters.

// The longest TimeStamp or Annotate text in bytes (a zero byte follows).
constexpr std::size_t SigTextLimit = 511;

// The digit of a value 0..15: '0' + v below 10, 55 + v (A..F) otherwise.
char ToAsciiHex(int value);
// The value of one character of a signature string. Only the low 8 bits of
// the character code count, taken as a signed 8-bit number; ASCII lower-case
// letters count as upper case; '0'..'9' give 0..9 and every other code
// c - 55, so A..F and a..f give 10..15. Characters outside the alphabet are
// not refused: stored strings were always read this way.
int FromAsciiHex(std::uint32_t character);

// The bytes as a signature string.
std::string SigFileToHex(const SigFile& record);
// Appends the bytes a signature string encodes to `record`: one per pair,
// ((hi * 16) | lo) kept to 8 bits, with the values of FromAsciiHex. Throws
// std::out_of_range for a text of odd length, before anything is appended;
// false, with nothing appended, when `record` cannot hold the bytes. The
// 16-bit form takes host text as the control holds it, one code unit per
// character.
bool HexToSigFile(std::string_view text, SigFile& record);
bool HexToSigFile(std::u16string_view text, SigFile& record);

// The signature's record, enciphered with `keys` where EncryptionMode asks for
// it, as a signature string; empty when the record cannot be written (the
// current form cannot hold the strokes, or EncryptionMode has no envelope).
std::string GetSigString(const Signature& sig, const SigKeys& keys);
// Replaces the signature by the record the text encodes (ReadSigFile: on
// failure the signature is empty) and returns ReadSigFile's result. Throws
// std::out_of_range for a text of odd length, the signature unchanged. A
// text too long for any record reads as an empty record.
bool SetSigString(Signature& sig, const SigKeys& keys, std::string_view text);
bool SetSigString(Signature& sig, const SigKeys& keys, std::u16string_view text);

// Store the text up to its first NUL, cut to SigTextLimit bytes by Utf8Cut
// (platform/Utf8Cut.h), in TimeStamp or Annotate. While ChangeDataAllowed is
// false (a mode-3 signature with points) nothing changes and the result is
// false.
bool SetTimeStamp(Signature& sig, std::string_view text);
bool SetAnnotate(Signature& sig, std::string_view text);
std::string GetTimeStamp(Signature& sig);
std::string GetAnnotate(Signature& sig);

} // namespace Orvane
