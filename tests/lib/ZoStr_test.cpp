#include "ZoStr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace zo;

namespace {

struct FieldCase {
    const char* name; // for ctest -R
    const char* text;
    char sep;
    int n;
    const char* expected;
};

class GetFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(GetFieldTest, ReturnsTheField) {
    const FieldCase& c = GetParam();
    EXPECT_EQ(GetField(c.text, c.sep, c.n), c.expected) << "text: " << c.text << " n=" << c.n;
}

// Fields count from 1, and a missing one comes back empty. A quote has meaning just at the start
// of a field: in a,"b,c",d field 2 is b,c, while in a"b",c the quotes stay in field 1. A run of
// spaces separates once, but two commas enclose an empty field.
INSTANTIATE_TEST_SUITE_P(
    Fields, GetFieldTest,
    testing::Values(FieldCase{"First", "10,20,30,40", ',', 1, "10"},
                    FieldCase{"Last", "10,20,30,40", ',', 4, "40"},
                    FieldCase{"QuotedSeparator", "a,\"b,c\",d", ',', 2, "b,c"},
                    FieldCase{"DoubledQuoteIsOneQuote", "\"a\"\"b\",c", ',', 1, "a\"b"},
                    FieldCase{"AfterADoubledQuote", "\"a\"\"b\",c", ',', 2, "c"},
                    FieldCase{"FewerFields", "a,b", ',', 3, ""},
                    FieldCase{"EmptyField", "a,,b", ',', 2, ""},
                    FieldCase{"QuoteNeverClosed", "\"a,b", ',', 1, "a,b"},
                    FieldCase{"RunOfSpacesIsOne", "a   b", ' ', 2, "b"},
                    FieldCase{"TextAfterTheClosingQuote", "\"ab\"cd,e", ',', 1, "abcd"},
                    FieldCase{"QuoteInsideIsPlainText", "a\"b\",c", ',', 1, "a\"b\""},
                    FieldCase{"EmptyText", "", ',', 1, ""},
                    FieldCase{"NoSeparator", "abc", ',', 1, "abc"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST(NumberStart, SignNeedsADigit) {
    const std::pair<const char*, bool> cases[] = {{"-5", true},  {"-", false}, {"+x", false},
                                                  {"7up", true}, {"+7", true}, {"", false},
                                                  {" 5", false}, {"x", false}};
    for (auto [text, expected] : cases) EXPECT_EQ(IsNumberStart(text), expected) << text;
}

TEST(StrToIntLoose, ReadsTheNumberAtTheStart) {
    // After a minus, hexadecimal is not read: -0x10 stops at the x and gives 0. In 99999999999
    // nine digits give 999999999; a tenth would make 9999999999, beyond 2147483647.
    const std::pair<const char*, int> cases[] = {
        {"100", 100},
        {"-1180", -1180},
        {"+7", 7},
        {"0x10", 16},
        {"0X1f", 31},
        {"12px", 12},
        {"7up", 7},
        {"  \t42", 42},
        {"-0x10", 0},
        {"0x1G", 1},
        {"12345678", 12345678},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999", 999999999}, // stops before the digit that would overflow
    };
    for (auto [text, expected] : cases) EXPECT_EQ(StrToIntLoose(text), expected) << text;
}

TEST(ValInt, ReportsThePositionOfTheFirstUnusableCharacter) {
    // Code 0 means the whole text was used; otherwise positions count from 1. Text that ends too
    // early gives the place just past its end, so 0x gives 3.
    const std::pair<const char*, int> cases[] = {{"123", 0}, {"12px", 3}, {"0x", 3},  {"", 1},
                                                 {"-", 2},   {"x", 1},    {"0x1G", 4}};
    for (auto [text, expected] : cases) {
        int code = -1;
        ValInt(text, code);
        EXPECT_EQ(code, expected) << text;
    }
}

TEST(TrimBlanks, RemovesOnlyLeadingSpacesAndTabs) {
    EXPECT_EQ(TrimBlanks(" \t a b \t"), "a b \t");
    EXPECT_EQ(TrimBlanks(""), "");
}

TEST(UpperNordic, FoldsBothCodePagesAndNothingElse) {
    EXPECT_EQ(Half, 42);
    EXPECT_EQ(UpperNordic("Note-1"), "NOTE-1");
    EXPECT_EQ(UpperNordic("\xE4iti"), "\xC4ITI"); // äiti in code page 1252
    EXPECT_EQ(UpperNordic("\xFF"), "\xFF");       // ÿ is not in the table
    // The lower-case letters of code page 437 fold to their upper-case partners.
    EXPECT_EQ(UpperNordic("\x81\x82\x84\x86\x87\x91\x94\xA4"), "\x9A\x90\x8E\x8F\x80\x92\x99\xA5");
    // Upper-case letters and bytes outside the table stay.
    EXPECT_EQ(UpperNordic("\xC5\x8F[]=0"), "\xC5\x8F[]=0");
}

TEST(UpperNordic, EveryByteFoldsAsTheTableSays) {
    // The 256-entry map must agree with a direct search of the table for every byte.
    for (int c = 0; c < 256; ++c) {
        int p = 0;
        for (int i = 0; i < 84 && p == 0; ++i)
            if (FoldTable[i] == c) p = i + 1;
        // p counts from 1, with 0 for not found. A hit in the second half of the table folds to
        // the entry 42 places earlier, so p = 43 gives FoldTable[0]; a hit in the first half stays
        // as it is.
        unsigned char expected = p > Half ? FoldTable[p - Half - 1] : static_cast<unsigned char>(c);
        EXPECT_EQ(UpperNordicChar(static_cast<unsigned char>(c)), expected) << c;
    }
    EXPECT_TRUE(EqualsFolded("[note-1]", "[NOTE-1]"));
    EXPECT_FALSE(EqualsFolded("[note-1] ", "[NOTE-1]"));
}

// The same names in UTF-8, in the 8-bit text of older files, and in neither. The literals are
// bytes: "\xC3\xA4" is ä in UTF-8, "\xE4" is ä in code page 1252.
struct FoldCase {
    const char* name;
    std::string text;
    std::string folded;
};

const FoldCase FoldCases[] = {
    {"ascii", "Note-1 [win]=z", "NOTE-1 [WIN]=Z"},
    {"utf8 a umlaut", "\xC3\xA4", "\xC3\x84"},
    {"utf8 A umlaut stays", "\xC3\x84", "\xC3\x84"},
    {"utf8 o umlaut", "\xC3\xB6", "\xC3\x96"},
    {"utf8 O umlaut stays", "\xC3\x96", "\xC3\x96"},
    {"utf8 a ring", "\xC3\xA5", "\xC3\x85"},
    {"utf8 A ring stays", "\xC3\x85", "\xC3\x85"},
    {"utf8 word", "p\xC3\xA4iv\xC3\xA4", "P\xC3\x84IV\xC3\x84"},
    {"utf8 look-alike of the word", "p\xC3\xA5iv\xC3\xA5", "P\xC3\x85IV\xC3\x85"},
    // Other letters stay, the ones whose bytes the table would change included: € (E2 82 AC),
    // the sleep emoji (F0 9F 92 A4), A ogonek (C4 84), a CJK sign (E4 B8 AD).
    {"utf8 e acute stays", "\xC3\xA9", "\xC3\xA9"},
    {"utf8 sharp s stays", "\xC3\x9F", "\xC3\x9F"},
    {"utf8 euro stays", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"utf8 emoji stays", "\xF0\x9F\x92\xA4", "\xF0\x9F\x92\xA4"},
    {"utf8 A ogonek stays", "\xC4\x84", "\xC4\x84"},
    {"utf8 cjk stays", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
    {"utf8 mixed", "\xC3\xB6 \xE2\x82\xAC \xC3\xA9 \xF0\x9F\x92\xA4 x\xC3\xA5",
     "\xC3\x96 \xE2\x82\xAC \xC3\xA9 \xF0\x9F\x92\xA4 X\xC3\x85"},
    {"cp1252 word", "p\xE4iv\xE4", "P\xC4IV\xC4"},
    {"cp1252 look-alike of the word", "p\xE5iv\xE5", "P\xC5IV\xC5"},
    // Not UTF-8 as a whole, so a pair that looks like UTF-8 ä folds byte by byte too.
    {"cp1252 with a utf8-like pair", "\xC3\xA4\xE4", "\xC3\xA5\xC4"},
    {"utf8 cut off", "a\xC3", "A\xC3"},
    {"lone second byte", "\xA4", "\xA5"},
    {"overlong dollar", "\xC0\xA4", "\xC0\xA5"},
};

TEST(UpperNordic, FoldsUtf8AsWholeSequencesAndOtherTextByTheTable) {
    for (const FoldCase& c : FoldCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpperNordic(c.text), c.folded);
        EXPECT_TRUE(EqualsFolded(c.text, c.folded));
    }
    // EqualsFolded takes its own path through ASCII and the rest: it must agree with
    // UpperNordic for every pair, the names of equal length that differ in one byte included.
    for (const FoldCase& a : FoldCases)
        for (const FoldCase& b : FoldCases)
            EXPECT_EQ(EqualsFolded(a.text, b.folded), a.folded == b.folded)
                << a.name << " against " << b.name;
}

TEST(UpperNordic, LookAlikeUtf8LettersStayApart) {
    const std::pair<const char*, const char*> pairs[] = {
        {"\xC3\xA4", "\xC3\xA5"},                           // ä, å
        {"\xC3\x84", "\xC3\x8E"},                           // Ä, Î: the table made 0x84 into 0x8E
        {"[p\xC3\xA4iv\xC3\xA4]", "[P\xC3\xA5iv\xC3\xA5]"}, // [päivä], [Påivå]
    };
    for (auto [a, b] : pairs) {
        EXPECT_NE(UpperNordic(a), UpperNordic(b)) << a << " " << b;
        EXPECT_FALSE(EqualsFolded(a, UpperNordic(b))) << a << " " << b;
        EXPECT_FALSE(EqualsFolded(b, UpperNordic(a))) << a << " " << b;
    }
}

} // namespace
