/*
 * Tests two functions that deal with UTF-8 text. IsUtf8 is run over a table of byte sequences,
 * each reported as a test of its own, and the output of Cp1252ToUtf8 is compared with bytes
 * written out by hand. The last test joins the two: it converts each of the 256 single bytes, has
 * IsUtf8 judge the result and keeps the results in a set to find repeats.
 */
#include "ZoUtf8.h"

#include <gtest/gtest.h>
#include <set>

using namespace zo;

namespace {

struct Utf8Case {
    const char* name; // for ctest -R
    std::string_view bytes;
    bool valid;
};

class IsUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(IsUtf8Test, TellsWellFormedText) {
    EXPECT_EQ(IsUtf8(GetParam().bytes), GetParam().valid);
}

using namespace std::string_view_literals;

// The sv suffix keeps a literal's whole length, so the NUL in "ab\0c" is the third of four bytes
// rather than the end. Several refused rows lie just past a limit: F4 8F BF BF is U+10FFFF and
// passes, F4 90 80 80 would be U+110000, and C1 BF would spell U+007F, which fits in one byte.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IsUtf8Test,
    testing::Values(Utf8Case{"Empty", ""sv, true}, Utf8Case{"AsciiAndNul", "ab\0c"sv, true},
                    Utf8Case{"TwoBytes", "\xC3\xA4iti"sv, true},
                    Utf8Case{"ThreeBytes", "\xE2\x82\xAC"sv, true},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80"sv, true},
                    Utf8Case{"LastCodePoint", "\xF4\x8F\xBF\xBF"sv, true},
                    Utf8Case{"ByteOrderMark", "\xEF\xBB\xBFx"sv, true},
                    Utf8Case{"Latin1Letter", "\xE4iti"sv, false},
                    Utf8Case{"StrayContinuation", "a\x80"sv, false},
                    Utf8Case{"CutOffAtTheEnd", "a\xE2\x82"sv, false},
                    Utf8Case{"CutOffByAscii", "\xE2\x82x"sv, false},
                    Utf8Case{"OverlongTwoBytes", "\xC1\xBF"sv, false},
                    Utf8Case{"OverlongThreeBytes", "\xE0\x9F\xBF"sv, false},
                    Utf8Case{"OverlongFourBytes", "\xF0\x8F\xBF\xBF"sv, false},
                    Utf8Case{"Surrogate", "\xED\xA0\x80"sv, false},
                    Utf8Case{"AboveTheLastCodePoint", "\xF4\x90\x80\x80"sv, false},
                    Utf8Case{"FiveByteForm", "\xF8\x88\x80\x80\x80"sv, false},
                    Utf8Case{"ByteFF", "\xFF"sv, false},
                    // Past runs of eight ASCII bytes, which are looked at together.
                    Utf8Case{"LettersAmongAsciiRuns", "abcdefgh\xC3\xA4ijklmnop\xE2\x82\xAC"sv,
                             true},
                    Utf8Case{"StrayByteAfterAsciiRuns", "abcdefghijklmnop\x80"sv, false},
                    Utf8Case{"CutOffAfterAnAsciiRun", "abcdefgh\xF0\x9F\x98"sv, false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

TEST(Cp1252ToUtf8, ReadsTheCodePagesOwnCharacters) {
    EXPECT_EQ(Cp1252ToUtf8("\x80 \x96 \x97 \x91x\x92 \x93y\x94 \x85"),
              "\xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x94 \xE2\x80\x98x\xE2\x80\x99 "
              "\xE2\x80\x9Cy\xE2\x80\x9D \xE2\x80\xA6");
    // From A0 up a byte is its own code point: E4 is U+00E4, written C3 A4.
    EXPECT_EQ(Cp1252ToUtf8("\x8A\x9F\xE4\xF6\xE5\xC4\xA0\xFF"),
              "\xC5\xA0\xC5\xB8\xC3\xA4\xC3\xB6\xC3\xA5\xC3\x84\xC2\xA0\xC3\xBF");
    EXPECT_EQ(Cp1252ToUtf8(std::string_view("a\0\r\n\x1A\x7F", 6)),
              std::string_view("a\0\r\n\x1A\x7F", 6));
}

TEST(Cp1252ToUtf8, TheUndefinedBytesBecomeTheirC1CodePoints) {
    EXPECT_EQ(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
}

// Every byte a character of its own, and each well-formed: the text can be turned back.
TEST(Cp1252ToUtf8, EveryByteGivesADifferentCharacter) {
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b) {
        // The count of 1 makes a string of one byte for b = 0 too.
        const std::string one = Cp1252ToUtf8(std::string(1, char(b)));
        EXPECT_TRUE(IsUtf8(one)) << b;
        EXPECT_TRUE(seen.insert(one).second) << b;
    }
}

} // namespace
