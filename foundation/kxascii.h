// ASCII case folding and hexadecimal digits for every layer, whatever the process's locale: the
// C library's case mapping follows the locale (the window toolkit sets one from the environment,
// and a Latin-1 locale would fold the Windows-1252 letters as well).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

constexpr char KxAsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char KxAsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline std::string KxAsciiUppercased(std::string_view sText) {
    std::string copy(sText);
    for (char& c : copy) c = KxAsciiUpper(c);
    return copy;
}

inline std::string KxAsciiLowercased(std::string_view sText) {
    std::string copy(sText);
    for (char& c : copy) c = KxAsciiLower(c);
    return copy;
}

// Compares at most n characters with the letters folded to capitals, as unsigned bytes, up to
// the end of either text: -1, 0 or 1. The fold's direction decides where "[\]^_`" sort.
inline int KxAsciiCompareNoCase(const char* a, const char* b,
                                size_t n = std::numeric_limits<size_t>::max()) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(KxAsciiUpper(a[i]));
        unsigned char y = static_cast<unsigned char>(KxAsciiUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (x == '\0') return 0;
    }
    return 0;
}

inline bool KxAsciiEqualNoCase(const char* a, const char* b,
                               size_t n = std::numeric_limits<size_t>::max()) {
    return KxAsciiCompareNoCase(a, b, n) == 0;
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int KxHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The library writes its binary strings in capitals and accepts nothing else back.
constexpr int KxCapitalHexValue(char c) { return c >= 'a' && c <= 'f' ? -1 : KxHexValue(c); }

// The digit for the low four bits of uValue.
constexpr char KxHexDigit(unsigned uValue, bool bLowerCase = false) {
    return (bLowerCase ? "0123456789abcdef" : "0123456789ABCDEF")[uValue & 0x0Fu];
}
