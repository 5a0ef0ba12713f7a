// The application's names for the foundation's ASCII case folding (kxascii.h), which the
// searches and the history use whatever locale the window toolkit sets.
#pragma once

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
