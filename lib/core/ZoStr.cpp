#include "ZoStr.h"

#include "ZoUtf8.h"

#include <array>
#include <climits>

namespace zo {

const unsigned char FoldTable[84] = {
    // A-Z
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
    0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A,
    // Å Ä Ö Ü É Æ Ç Ñ (1252), then the same in 437
    0xC5, 0xC4, 0xD6, 0xDC, 0xC9, 0xC6, 0xC7, 0xD1, 0x8F, 0x8E, 0x99, 0x9A, 0x90, 0x92, 0x80, 0xA5,
    // a-z
    0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,
    0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    // å ä ö ü é æ ç ñ (1252), then the same in 437
    0xE5, 0xE4, 0xF6, 0xFC, 0xE9, 0xE6, 0xE7, 0xF1, 0x86, 0x84, 0x94, 0x81, 0x82, 0x91, 0x87, 0xA4};

const int Half = int(sizeof FoldTable) / 2;

namespace {

// Every byte's folded value, derived once from FoldTable by its own rule: the first occurrence
// of a byte in the table decides, and only occurrences in the second half are replaced.
const std::array<unsigned char, 256> FoldMap = [] {
    std::array<unsigned char, 256> map{};
    for (int c = 0; c < 256; ++c) {
        map[size_t(c)] = static_cast<unsigned char>(c);
        // p is 1-based: p = 43, the first entry of the second half, gives FoldTable[0].
        for (int p = 1; p <= int(sizeof FoldTable); ++p) {
            if (FoldTable[p - 1] != c) continue;
            if (p > int(sizeof FoldTable) / 2)
                map[size_t(c)] = FoldTable[p - int(sizeof FoldTable) / 2 - 1];
            break;
        }
    }
    return map;
}();

// The folded second byte of a UTF-8 sequence that starts with 0xC3 (U+00C0-U+00FF): those of
// å ä ö become those of Å Ä Ö, which stand 0x20 below as in Latin-1; every other stays.
unsigned char FoldAfterC3(unsigned char c) {
    return c == 0xA4 || c == 0xA5 || c == 0xB6 ? static_cast<unsigned char>(c - 0x20) : c;
}

// UpperNordic of UTF-8 text into `out`, which holds a copy of it: ASCII by the table, å ä ö
// as whole sequences, every other sequence left alone.
void FoldUtf8(std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(FoldMap[c]);
        } else if (c == 0xC3) {
            // In valid UTF-8 0xC3 only ever starts a sequence, and one byte follows it.
            ++i;
            out[i] = static_cast<char>(FoldAfterC3(static_cast<unsigned char>(out[i])));
        }
    }
}

// EqualsFolded for a text with bytes outside ASCII, which decide how it folds. Kept out of
// line: inlined, it would make every comparison of ASCII names pay for its registers.
[[gnu::noinline]] bool EqualsFoldedBeyondAscii(std::string_view s, std::string_view folded) {
    const auto* a = reinterpret_cast<const unsigned char*>(s.data());
    const auto* b = reinterpret_cast<const unsigned char*>(folded.data());
    const size_t n = s.size();
    if (!IsUtf8(s)) {
        for (size_t i = 0; i < n; ++i)
            if (FoldMap[a[i]] != b[i]) return false;
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (a[i] < 0x80) {
            if (FoldMap[a[i]] != b[i]) return false;
        } else if (a[i] == 0xC3) { // as in FoldUtf8
            if (b[i] != 0xC3 || FoldAfterC3(a[i + 1]) != b[i + 1]) return false;
            ++i;
        } else if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

unsigned char UpperNordicChar(unsigned char c) {
    return FoldMap[c];
}

std::string UpperNordic(std::string_view s) {
    std::string out(s);
    if (IsUtf8(s)) {
        FoldUtf8(out);
    } else {
        for (char& c : out) c = static_cast<char>(FoldMap[static_cast<unsigned char>(c)]);
    }
    return out;
}

bool EqualsFolded(std::string_view s, std::string_view folded) {
    if (s.size() != folded.size()) return false;
    // Names are mostly ASCII and most compared names differ early: the table, which folds ASCII
    // as the UTF-8 fold does, decides alone while no byte outside ASCII has been seen.
    unsigned char seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        seen |= c;
        if (FoldMap[c] != static_cast<unsigned char>(folded[i]))
            return seen >= 0x80 && EqualsFoldedBeyondAscii(s, folded);
    }
    return seen < 0x80 || EqualsFoldedBeyondAscii(s, folded);
}

// Walks the text once, appending quoted pieces of field n as their quotes close and the unquoted
// rest at the end. For `"a""b",c` and n = 1, the quote at 3 appends a, the one at 4 directly
// follows it and adds a quote, the one at 6 appends b: a"b.
std::string GetField(std::string_view s, char sep, int n) {
    // Positions are 1-based as in the field rules; at(i) is character i.
    auto at = [&](size_t i) { return s[i - 1]; };
    const size_t len = s.size();
    bool inQuote = false;
    size_t start = 1, stop = 0, i = 0;
    int field = 1;
    std::string result;
    while (i < len && field <= n) {
        ++i;
        stop = i;
        if (inQuote && at(i) == '"') {
            if (field == n) result.append(s.substr(start - 1, i - start));
            start = i + 1;
            inQuote = false;
            // Keeps stop below start, so nothing is appended twice if the text or the field ends
            // right here.
            stop = i - 1;
            continue;
        }
        if (i == start && at(i) == '"') {
            if (field == n && i > 1 && at(i - 1) == '"') result += '"';
            inQuote = true;
            ++start;
            continue;
        }
        if (!inQuote && at(i) == sep) {
            if (sep == ' ')
                while (i < len && at(i + 1) == ' ') ++i;
            ++field;
            if (field > n) {
                // stop still marks the first separator, even after a run of spaces was skipped;
                // one back is the field's last character.
                --stop;
                break;
            }
            start = i + 1;
        }
    }
    if (field < n) return {};
    if (stop >= start) result.append(s.substr(start - 1, stop - start + 1));
    return result;
}

std::string TrimBlanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return std::string(s.substr(i));
}

bool IsDigitChar(char ch) {
    return ch >= '0' && ch <= '9';
}

bool IsNumberStart(std::string_view s) {
    if (!s.empty() && IsDigitChar(s[0])) return true;
    return s.size() >= 2 && IsDigitChar(s[1]) && (s[0] == '-' || s[0] == '+');
}

int ValInt(std::string_view s, int& code) {
    size_t i = 0;
    bool negative = false;
    bool hex = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        i = 2;
    }
    const size_t digitsFrom = i;
    // Accumulate as a negative number so that INT_MIN is reachable.
    long long value = 0;
    // One more is allowed below zero: "-2147483648" is read whole, while "2147483648" stops at its
    // tenth digit with code 10.
    const long long limit = negative ? -(long long)INT_MIN : (long long)INT_MAX;
    const long long hexLimit = 0xFFFFFFFFLL;
    for (; i < s.size(); ++i) {
        int digit;
        char c = s[i];
        if (IsDigitChar(c))
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        long long next = value * (hex ? 16 : 10) + digit;
        if (next > (hex ? hexLimit : limit)) break;
        value = next;
    }
    // A sign or 0x without digits is not a number: "-" gives code 2, and empty text gives 1.
    code = (i == s.size() && i > digitsFrom) ? 0 : int(i) + 1;
    // Hexadecimal covers all 32 bits, so 0xFFFFFFFF comes back as -1.
    if (hex) return static_cast<int>(static_cast<unsigned int>(value));
    return static_cast<int>(negative ? -value : value);
}

int StrToIntLoose(std::string_view s) {
    const std::string t = TrimBlanks(s);
    int code;
    int value = ValInt(t, code);
    if (code > 1) value = ValInt(std::string_view(t).substr(0, size_t(code) - 1), code);
    return value;
}

bool ReadPlacement(std::string_view text, int (&numbers)[4]) {
    std::string fields[4];
    for (int k = 0; k < 4; ++k) {
        fields[k] = GetField(text, ',', k + 1).substr(0, 8);
        // A blank before the number fails here, although StrToIntLoose would skip it: "10,
        // 20,300,200" is refused. No number is stored until all four fields have passed.
        if (!IsNumberStart(fields[k])) return false;
    }
    for (int k = 0; k < 4; ++k) numbers[k] = StrToIntLoose(fields[k]);
    return true;
}

} // namespace zo
