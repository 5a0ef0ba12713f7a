// The application's names for the foundation's ASCII case folding (kxascii.h), which the
// searches and the history use whatever locale the window toolkit sets.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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

// Without the blanks and control characters at both ends.
constexpr std::string_view TvTrimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The entries of a field's ";" list, trimmed; empty entries and the "EMPTY" marker are dropped.
// The views point into the list.
inline std::vector<std::string_view> TvListEntries(std::string_view list) {
    std::vector<std::string_view> entries;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = std::min(list.find(';', start), list.size());
        std::string_view entry = TvTrimmed(list.substr(start, end - start));
        if (!entry.empty() && entry != "EMPTY") entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}
