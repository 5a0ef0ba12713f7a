// The ASCII helpers every layer folds and compares texts with.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "kxascii.h"

namespace {

constexpr size_t kWhole = std::numeric_limits<size_t>::max();

} // namespace

TEST(KxAscii, CaseChangesOnlyAsciiLetters) {
    // Windows-1252 letters, the bytes around the alphabets and a NUL inside stay as they are.
    const std::string text("Cis-platin 5FU \xe9\xc9\xff@[`{\0x", 21);
    EXPECT_EQ(KxAsciiUppercased(text), std::string("CIS-PLATIN 5FU \xe9\xc9\xff@[`{\0X", 21));
    EXPECT_EQ(KxAsciiLowercased(text), std::string("cis-platin 5fu \xe9\xc9\xff@[`{\0x", 21));
}

TEST(KxAscii, CompareFoldsToCapitalsAndStopsAtEitherEnd) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int expected;
    } cases[] = {
        {"Field", "FIELD", kWhole, 0},
        {"abc", "ABD", kWhole, -1},
        {"ABD", "abc", kWhole, 1},
        {"ab", "AB c", kWhole, -1}, // the shorter text first
        {"_", "a", kWhole, 1},      // letters fold to capitals, so '_' sorts after them
        {"\xe9", "z", kWhole, 1},   // bytes above 127 compare unsigned
        {"Field12", "FIELD", 5, 0}, // only the first n characters
        {"Fi", "FIELD", 5, -1},     // a text that ends inside them
        {"am", "AM", 2, 0},
        {"x", "y", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(KxAsciiCompareNoCase(c.a, c.b, c.n), c.expected);
        EXPECT_EQ(KxAsciiEqualNoCase(c.a, c.b, c.n), c.expected == 0);
    }
}

TEST(KxHex, DigitValuesOfEveryKindOfCharacter) {
    struct Case {
        char c;
        int value;
        int capital; // what the library's own binary strings accept
    } cases[] = {
        {'0', 0, 0},      {'9', 9, 9},      {'A', 10, 10},    {'F', 15, 15},  {'a', 10, -1},
        {'f', 15, -1},    {'/', -1, -1},    {':', -1, -1},    {'@', -1, -1},  {'G', -1, -1},
        {'`', -1, -1},    {'g', -1, -1},    {' ', -1, -1},    {'\0', -1, -1}, {'x', -1, -1},
        {'\xb0', -1, -1}, {'\xc1', -1, -1}, {'\xe1', -1, -1}, // '0', 'A' and 'a' with the top bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
        EXPECT_EQ(KxHexValue(c.c), c.value);
        EXPECT_EQ(KxCapitalHexValue(c.c), c.capital);
    }
}

TEST(KxHex, DigitsReadBackAsTheirValues) {
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(KxCapitalHexValue(KxHexDigit(v)), static_cast<int>(v));
        EXPECT_EQ(KxHexValue(KxHexDigit(v, true)), static_cast<int>(v));
    }
    EXPECT_EQ(KxHexDigit(0xAB), 'B'); // only the low four bits
    EXPECT_EQ(KxHexDigit(0xAB, true), 'b');
}
