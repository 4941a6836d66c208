// Text routines: Nordic case folding for names, quoted fields, and lenient number reading.
// Strings are bytes, UTF-8 or the 8-bit text of older files; positions in comments are 1-based.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zo {

// Upper-case letters in the first half, their lower-case partners at the same offsets in the
// second: A-Z, then Å Ä Ö Ü É Æ Ç Ñ in code page 1252 and again in code page 437.
extern const unsigned char FoldTable[84];
extern const int Half;

// `s` with its lower-case letters replaced by their upper-case partners, keeping its length.
// Text that is not valid UTF-8 is 8-bit: every byte folds as FoldTable says. In UTF-8 text
// ASCII folds by the table and, of the other letters, only å ä ö, as whole sequences, to
// Å Ä Ö; the bytes of every other sequence stay. Only for comparing names: stored text is
// never folded.
std::string UpperNordic(std::string_view s);
// One byte of 8-bit text folded as FoldTable says.
unsigned char UpperNordicChar(unsigned char c);
// True when UpperNordic(s) == folded, without building the folded copy.
bool EqualsFolded(std::string_view s, std::string_view folded);

// The n-th field (1-based) of `s`; fields are split at `sep`, may be double-quoted (a doubled
// quote inside stands for one) and a run of spaces is one separator when `sep` is a space.
// Empty when `s` has fewer fields.
std::string GetField(std::string_view s, char sep, int n);
// `s` without its leading spaces and tabs.
std::string TrimBlanks(std::string_view s);
bool IsDigitChar(char ch);
// True when `s` starts with a digit, or with "-" or "+" followed by a digit.
bool IsNumberStart(std::string_view s);

// Reads an integer: an optional sign and decimal digits, or (without a sign) hexadecimal digits
// after 0x or 0X. `code` is 0 when all of `s` was used, otherwise the 1-based position of the
// first character that could not be used (a digit that would overflow included).
int ValInt(std::string_view s, int& code);
// The integer at the start of `s` after its leading blanks; trailing text is ignored.
int StrToIntLoose(std::string_view s);

// The four numbers of a window's placement text "left,top,width,height", each field cut to 8
// characters and read loosely; false, with `numbers` untouched, when a field starts no number.
bool ReadPlacement(std::string_view text, int (&numbers)[4]);

} // namespace zo
