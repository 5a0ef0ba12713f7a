// The application's names for the foundation's ASCII case folding (kxascii.h), which the
// searches and the history use whatever locale the window toolkit sets.
#pragma once

#include <string>
#include <string_view>

#include "kxascii.h"
#include "kxstring.h"

inline constexpr auto& TvAsciiUpper = KxAsciiUpper;
inline constexpr auto& TvAsciiLower = KxAsciiLower;

inline KxString TvUppercased(const char* sText) {
    return KxString(KxAsciiUppercased(sText != nullptr ? sText : "").c_str());
}

inline KxString TvLowercased(const char* sText) {
    return KxString(KxAsciiLowercased(sText != nullptr ? sText : "").c_str());
}

constexpr bool TvIsAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A regimen name as the regimen search compares it: its ASCII letters and digits, upper-cased.
// Into a buffer the caller keeps, so that a scan of every name allocates once.
inline void TvRegimenNameKey(std::string_view text, std::string& out) {
    out.clear();
    for (char c : text)
        if (TvIsAsciiLetterOrDigit(c)) out += KxAsciiUpper(c);
}
