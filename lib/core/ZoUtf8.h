// UTF-8 and the 8-bit text of older files: telling them apart, and reading the 8-bit text as
// Windows-1252 into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zo {

// The byte-order mark some editors put at the start of a UTF-8 file.
inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut off.
bool IsUtf8(std::string_view s);

// `s` read as Windows-1252, in UTF-8. The five bytes that code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the C1 code points of the same numbers, so that every byte
// stays a character of its own and the text can be turned back byte for byte.
std::string Cp1252ToUtf8(std::string_view s);

} // namespace zo
