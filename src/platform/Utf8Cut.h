#pragma once

#include <cstddef>
#include <string_view>

namespace Orvane {

// Where a byte limit cuts UTF-8 text: the signature's texts, the
// configuration file's values and the LCD's replies all go through here, so
// one text is cut alike wherever it goes.
//
// The answer is the length of the longest prefix of at most `limit` bytes
// (the whole text when it is shorter) that does not end in a truncated
// sequence. It is judged from the kept bytes alone, and:
//
// - A well-formed sequence is never cut: one that does not fit whole is left
//   out whole. Well-formed text is thus cut at the last character boundary
//   at or before the limit, and nothing of it is dropped when it fits.
// - A truncated sequence at the end of the kept bytes (a lead byte followed
//   by fewer continuation bytes than it announces, each of them one that a
//   well-formed sequence could hold there) is dropped, whether the limit cut
//   it or the text already ended in it. Dropping repeats while the kept bytes
//   still end in one, so cutting the answer again at any limit at or past
//   its length keeps it whole.
// - Every other byte stands alone and is kept as one character: a stray
//   continuation byte (also a run of them after a whole sequence), the bytes
//   C0, C1 and F5..FF, which start no sequence, and a lead whose next byte
//   could not follow it. The last covers the overlong forms (E0 80..9F,
//   F0 80..8F), the UTF-16 surrogates (ED A0..BF) and values past U+10FFFF
//   (F4 90..BF): those leads and the bytes after them stand alone, so the
//   cut may fall between them. It never makes such bytes into a character.
// - NUL is an ordinary one-byte character. Callers that hold text as a C
//   string stop at its first NUL before cutting.
//
// Examples: "a" and five continuation bytes cut at 5 keep 5 bytes; "ab" and
// the first two bytes of a three-byte sequence keep 2 at any limit from 2;
// "a", E0, 80 (an overlong form) cut at 2 keeps 1 (E0 alone could still
// begin a character) and cut at 3 keeps 3.
std::size_t Utf8Cut(std::string_view text, std::size_t limit);

} // namespace Orvane
