#include "ZoUtf8.h"

#include <cstdint>
#include <cstring>

namespace zo {

namespace {

// The code points of the bytes 0x80-0x9F; from 0xA0 on, Windows-1252 is Latin-1.
constexpr char16_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

// A code point from U+0080 to U+FFFF.
void AppendUtf8(std::string& out, char16_t c) {
    if (c < 0x800) {
        out += char(0xC0 | c >> 6);
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
    }
    out += char(0x80 | (c & 0x3F));
}

} // namespace

bool IsUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        // Most text is ASCII: eight bytes at a time while none has its high bit set.
        uint64_t eight;
        if (end - p >= 8 && (std::memcpy(&eight, p, 8), eight & 0x8080808080808080u) == 0) {
            p += 8;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // The sequence's length and the least code point it may carry, from its first byte.
        int trail = 3;
        uint32_t least = 0x10000;
        if ((*p & 0xE0) == 0xC0) {
            trail = 1;
            least = 0x80;
        } else if ((*p & 0xF0) == 0xE0) {
            trail = 2;
            least = 0x800;
        } else if ((*p & 0xF8) != 0xF0) {
            return false;
        }
        uint32_t c = *p & (0x7Fu >> (trail + 1));
        if (end - p <= trail) return false;
        for (int i = 1; i <= trail; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            c = c << 6 | (p[i] & 0x3Fu);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        p += trail + 1;
    }
    return true;
}

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            AppendUtf8(out, b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return out;
}

} // namespace zo
