/*
 * Feeds Utf8PrefixLength a table of strings and byte limits and expects the longest prefix within
 * the limit that splits no well-formed character, with invalid bytes counted one by one.
 */
#include "facade/Utf8Text.h"

#include <gtest/gtest.h>
#include <string>

using Orvane::Utf8PrefixLength;

namespace {

// Max and Length count bytes, not characters.
struct CutCase {
    const char* Name;
    std::string Text;
    std::size_t Max;
    std::size_t Length;
};

TEST(Utf8TextTest, CutsBeforeACharacterThatDoesNotFit) {
    const std::string e = "\xC3\xA9";            // 2 bytes
    const std::string euro = "\xE2\x82\xAC";     // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // 4 bytes
    // With "a" and a two-byte character a limit of 2 gives 1, not 2; an unfinished character at
    // the end is dropped even though the limit of 10 leaves room.
    const CutCase cases[] = {
        {"ascii_fits", "abc", 5, 3},
        {"ascii_cut", "abcdef", 4, 4},
        {"empty", "", 3, 0},
        {"zero_limit", "abc", 0, 0},
        {"two_byte_whole", "a" + e, 3, 3},
        {"two_byte_split", "a" + e, 2, 1},
        {"three_byte_split_after_1", "ab" + euro, 3, 2},
        {"three_byte_split_after_2", "ab" + euro, 4, 2},
        {"three_byte_whole", "ab" + euro, 5, 5},
        {"four_byte_split_after_3", clef + clef, 7, 4},
        {"four_byte_whole", clef + clef, 8, 8},
        {"incomplete_tail_dropped", "ab\xE2\x82", 10, 2},
        {"stray_continuation_counts_alone", "ab\x80", 3, 3},
        {"invalid_lead_counts_alone", "ab\xFF", 3, 3},
        {"long_continuation_run", "\x80\x80\x80\x80\x80", 5, 5},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(Utf8PrefixLength(c.Text, c.Max), c.Length) << c.Name;
}

} // namespace
