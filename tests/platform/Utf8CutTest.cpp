#include "platform/Utf8Cut.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Orvane {
namespace {

using namespace std::string_literals;

const std::string E = "\xC3\xA9";                 // 2 bytes
const std::string Euro = "\xE2\x82\xAC";          // 3 bytes
const std::string Clef = "\xF0\x9D\x84\x9E";      // 4 bytes
const std::string MaxScalar = "\xF4\x8F\xBF\xBF"; // U+10FFFF

struct CutCase {
    const char* Name;
    std::string Text;
    std::size_t Limit;
    std::size_t Length;
};

TEST(Utf8CutTest, TheDocumentedAnswerOnEveryKindOfInput) {
    const CutCase cases[] = {
        // Well-formed text: cut at the last boundary at or before the limit.
        {"empty", "", 3, 0},
        {"limit_zero", "abc", 0, 0},
        {"limit_zero_before_a_sequence", Euro, 0, 0},
        {"ascii_cut", "abcdef", 4, 4},
        {"limit_past_the_end", "abc", 1000, 3},
        {"two_byte_whole", "a" + E, 3, 3},
        {"two_byte_split", "a" + E, 2, 1},
        {"three_byte_split_after_1", "ab" + Euro, 3, 2},
        {"three_byte_split_after_2", "ab" + Euro, 4, 2},
        {"three_byte_whole", "ab" + Euro, 5, 5},
        {"four_byte_split_after_1", Clef + Clef, 5, 4},
        {"four_byte_split_after_3", Clef + Clef, 7, 4},
        {"four_byte_whole", Clef + Clef, 8, 8},
        {"largest_scalar_whole", MaxScalar, 4, 4},
        {"largest_scalar_split", "a" + MaxScalar, 4, 1},
        {"nul_is_a_character", "a\0b"s + Euro, 5, 3},
        {"nul_then_cut_sequence", "ab\0"s + Euro, 5, 3},
        {"nul_at_the_limit", "ab\0c"s, 3, 3},
        // Stray continuation bytes stand alone, also after a whole sequence.
        {"five_stray_continuations", "a\x80\x80\x80\x80\x80", 5, 5},
        {"only_continuations", "\x80\x80\x80\x80\x80", 5, 5},
        {"stray_after_a_whole_sequence", E + "\x80", 3, 3},
        {"stray_after_a_whole_four_byte", Clef + "\x80\x80", 6, 6},
        // A truncated sequence at the end is dropped, cut or not.
        {"truncated_three_byte_within_limit", "ab\xE2\x82", 8, 2},
        {"truncated_three_byte_at_limit", "ab\xE2\x82", 4, 2},
        {"lone_lead_at_the_end", "ab\xE2", 8, 2},
        {"truncated_four_byte", "a\xF0\x9D\x84", 8, 1},
        {"truncated_before_nul_is_not_at_the_end", "a\xE2\x82\0"s, 8, 4},
        {"truncated_runs_dropped_one_after_another", "a\xE2\x82\xE2\x82\xC3", 8, 1},
        // Bytes that start no sequence stand alone.
        {"invalid_lead_ff", "ab\xFF", 3, 3},
        {"invalid_lead_f5", "ab\xF5\x80\x80", 5, 5},
        {"lead_c0", "a\xC0", 2, 2},
        // Overlong, surrogate and past-the-range forms: not a sequence, so
        // their lead stands alone once its next byte is there; before that
        // it could still begin a character.
        {"overlong_two_byte", "a\xC0\xAF", 3, 3},
        {"overlong_two_byte_split", "a\xC1\xBF", 2, 2},
        {"overlong_three_byte", "a\xE0\x80\xAF", 3, 3},
        {"overlong_three_byte_lead_alone_at_end", "a\xE0\x80\xAF", 2, 1},
        {"overlong_four_byte", "a\xF0\x80\x80\xAF", 3, 3},
        {"overlong_four_byte_at_three", "a\xF0\x8F\xBF", 4, 4},
        {"surrogate", "a\xED\xA0\x80", 3, 3},
        {"past_the_range", "a\xF4\x90\x80\x80", 4, 4},
        {"shortest_three_byte_is_not_overlong", "a\xE0\xA0", 3, 1},
        {"highest_non_surrogate_split", "a\xED\x9F", 3, 1},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(Utf8Cut(c.Text, c.Limit), c.Length) << c.Name;
}

// Well-formed text of every sequence length, cut at every limit: the answer
// is the last character boundary at or before it, so no stored text or record
// of well-formed text depends on anything else.
TEST(Utf8CutTest, WellFormedTextIsCutAtTheLastBoundary) {
    const std::string pieces[] = {"a", E, Euro, Clef, "\0"s, MaxScalar, "\xEF\xBF\xBD", "z"};
    std::string text;
    std::vector<std::size_t> boundaries{0};
    for (const std::string& piece : pieces) {
        text += piece;
        boundaries.push_back(text.size());
    }
    for (std::size_t limit = 0; limit <= text.size() + 2; ++limit) {
        std::size_t expected = 0;
        for (std::size_t b : boundaries)
            if (b <= limit)
                expected = b;
        EXPECT_EQ(Utf8Cut(text, limit), expected) << "limit " << limit;
    }
}

// Every text of up to four bytes drawn from the bytes that matter: the answer
// depends on the kept bytes alone, never exceeds them, and cutting it again
// keeps it whole, so a text stored and stored again does not shrink.
TEST(Utf8CutTest, TheAnswerIsStableAndJudgedFromTheKeptBytes) {
    const char alphabet[] = {'a',    '\0',   '\x80', '\x8F', '\x9F', '\xA0', '\xBF', '\xC0',
                             '\xC2', '\xE0', '\xE2', '\xED', '\xF0', '\xF4', '\xF5', '\xFF'};
    const std::size_t count = sizeof alphabet;
    std::string text;
    for (std::size_t length = 0; length <= 4; ++length) {
        std::size_t total = 1;
        for (std::size_t i = 0; i < length; ++i)
            total *= count;
        for (std::size_t index = 0; index < total; ++index) {
            text.clear();
            for (std::size_t i = 0, rest = index; i < length; ++i, rest /= count)
                text.push_back(alphabet[rest % count]);
            for (std::size_t limit = 0; limit <= length + 1; ++limit) {
                const std::size_t n = Utf8Cut(text, limit);
                ASSERT_LE(n, std::min(limit, text.size()));
                const std::string kept = text.substr(0, n);
                ASSERT_EQ(Utf8Cut(text.substr(0, limit), limit), n);
                ASSERT_EQ(Utf8Cut(kept, kept.size()), n);
                ASSERT_EQ(Utf8Cut(kept, kept.size() + 7), n);
            }
        }
    }
}

} // namespace
} // namespace Orvane
