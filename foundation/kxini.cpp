/*
 * Reads and writes INI files as a list of sections, each a list of key/value lines with the
 * comments that come before each line. KxIniFile opens the file and scans its "[name]" headers
 * under a read lock; a section's lines are loaded either right then or on its first GetSection.
 * KxIniSection parses lines, answers typed lookups by case-insensitive key, and tracks whether it
 * has changed. m_comments holds one more entry than m_lines: entry i holds the comments before
 * line i, and the last entry holds those after the final line. Writing can first load every
 * unloaded section, then writes all sections into a replacement file committed by rename, and
 * restores the modified flags and the open file if anything fails.
 */
#include "kxini.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "kxalloc.h"
#include "kxascii.h"
#include "kxfilename.h"
#include "kxplatform_file.h"
#include "kxreplace.h"

namespace {

const char* const kLine = "KxIniLine";
const char* const kSection = "KxIniSection";
const char* const kFile = "KxIniFile";

// Every control character counts as blank, so tabs, CR and LF are stripped with spaces.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Copies the n bytes at p into s, without the blanks at either end.
void AssignStripped(KxString& s, const char* p, size_t n) {
    while (n > 0 && IsBlank(*p)) ++p, --n;
    while (n > 0 && IsBlank(p[n - 1])) --n;
    // The range at p is not NUL-terminated, so it is copied with its own terminator before
    // KxString takes it.
    KxVector<char> text(p, p + n);
    text.push_back('\0');
    s.Copy(text.data());
}

// Reads one whole line into line, NUL-terminated. The pieces go into a vector rather than a
// string so that a line of megabytes costs linear time. False at the end of the file.
bool ReadWholeLine(KxInputStreamInterface& stream, KxVector<char>& line) {
    line.clear();
    char piece[1024];
    uint64_t total = 0;
    for (;;) {
        // A piece holds at most 1023 characters plus NUL. The loop goes on only while a piece came
        // back full, with 1023 characters both consumed and copied; a shorter piece ends the line.
        uint32_t consumed = stream.ReadLine(piece, sizeof piece);
        total += consumed;
        size_t length = strlen(piece);
        line.insert(line.end(), piece, piece + length);
        if (consumed != sizeof piece - 1 || length != sizeof piece - 1) break;
    }
    line.push_back('\0');
    // False only when ReadLine consumed nothing, so an empty line in the middle of the file still
    // counts as a line.
    return total != 0;
}

// Reads a line and strips it in place; null at the end of the file.
char* ReadStrippedLine(KxInputStreamInterface& stream, KxVector<char>& line) {
    if (!ReadWholeLine(stream, line)) return nullptr;
    return KxDeblank(line.data());
}

bool HasLineBreak(const char* s) { return s != nullptr && strpbrk(s, "\r\n") != nullptr; }

// Quoted when the reader would otherwise lose part of it: blanks at either end, or a pair of
// quotes around it that the reader would take away.
bool ValueNeedsQuotes(const char* s) {
    size_t n = strlen(s);
    if (n == 0) return false;
    // A value of " a" is written as "\" a\"", so SplitLine strips only the quotes and keeps the
    // blank.
    if (IsBlank(s[0]) || IsBlank(s[n - 1])) return true;
    // A value of "\"x\"" is written with a second pair of quotes, so that reading it back takes
    // off only the outer pair.
    return n > 1 && s[0] == '"' && s[n - 1] == '"';
}

bool KeyNeedsQuotes(const char* s) {
    size_t n = strlen(s);
    // Only spaces count here, not other blanks.
    return n > 0 && (s[0] == ' ' || s[n - 1] == ' ');
}

void WriteMaybeQuoted(KxOutputStreamInterface& out, const char* s, bool quote) {
    if (quote) out.WriteString("\"", false);
    out.WriteString(s, false);
    if (quote) out.WriteString("\"", false);
}

// A decimal "[-]digits" that fits in 32 bits.
std::optional<int32_t> ParseDecimal(const char* s) {
    const char* p = s;
    // The value is built in 64 bits and may reach 2147483648, so "-2147483648" parses; the
    // positive form of that number is rejected below.
    bool negative = *p == '-';
    if (negative) ++p;
    // A lone "-" or an empty text is not a number.
    if (*p == '\0') return std::nullopt;
    int64_t value = 0;
    for (; *p != '\0'; ++p) {
        // Rejects a '-' anywhere but first, so "1-2", which the caller's strspn lets through,
        // gives no value.
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + (*p - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

// "0x" and one to eight hexadecimal digits, taken as the bits of a 32-bit value.
std::optional<int32_t> ParseHex(const char* s) {
    const char* p = s + 2;
    size_t n = strlen(p);
    // "0x" with no digits, or more than eight of them, is rejected. "0xFFFFFFFF" gives -1, since
    // the bits are taken as they are.
    if (n == 0 || n > 8) return std::nullopt;
    uint32_t value = 0;
    for (; *p != '\0'; ++p) {
        int digit = KxHexValue(*p);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

// Moves to the start of the file with the buffer filled anew, so that what follows reads the
// file as it is on disk now (a seek inside the buffer alone would read what it held before).
void MoveToFreshStart(KxIOInterface& file) {
    file.Seek64FromEnd(0);
    file.Seek64Absolute(0);
}

// A READ lock on the whole file for a scope. Release unlocks and reports failures; when an
// error passes instead, the destructor unlocks and keeps quiet, so the first error is the one
// that travels.
class ScopedReadLock {
public:
    // If Lock throws, the object is never built, so its destructor does not try to unlock.
    explicit ScopedReadLock(KxIOInterface& file) : m_file(file) { m_file.Lock(READ, 0, 0); }
    ~ScopedReadLock() {
        if (!m_held) return;
        try {
            m_file.UnLock(READ, 0, 0);
        } catch (...) {
        }
    }
    void Release() {
        // The flag is cleared before unlocking, so a failed unlock is reported here once and not
        // tried again by the destructor.
        m_held = false;
        m_file.UnLock(READ, 0, 0);
    }
    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;

private:
    KxIOInterface& m_file;
    bool m_held = true;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// KxIniLine

KxIniLine::KxIniLine(const char* sLine) {
    KX_TRY
        SetLine(sLine);
    KX_CATCH_STD("Constructor(char *sLine)", kLine)
}

KxIniLine::KxIniLine(const char* sKey, const char* sValue) {
    KX_TRY
        SetKey(sKey);
        SetValue(sValue);
    KX_CATCH_STD("Constructor(char *sKey, char *sValue)", kLine)
}

KxIniLine::KxIniLine(const KxIniLine& rhs) {
    KX_TRY
        Copy(rhs);
    KX_CATCH("Constructor(KxIniLine &rhs)", kLine)
}

KxIniLine& KxIniLine::operator=(const KxIniLine& rhs) {
    if (this != &rhs) Copy(rhs);
    return *this;
}

KxIniLine* KxIniLine::Clone() const { return new KxIniLine(*this); }

void KxIniLine::Copy(const KxIniLine& rhs) {
    KX_TRY
        KxString key(rhs.m_key), value(rhs.m_value);
        m_key = key;
        m_value = value;
        m_hasValue = rhs.m_hasValue;
    KX_CATCH("Copy()", kLine)
}

void KxIniLine::SetLine(const char* sLine) {
    KX_TRY
        const char* line = sLine != nullptr ? sLine : "";
        const char* equals = strchr(line, '=');
        // A line without '=' is all key and has no value, which differs from "key=" with an empty
        // value.
        if (equals == nullptr) {
            SetKey(line);
            SetValue(nullptr);
            return;
        }
        KxString key;
        // Only the key is stripped; the value keeps everything after the first '=', so "a = b=c"
        // gives key "a" and value " b=c".
        AssignStripped(key, line, static_cast<size_t>(equals - line));
        SetValue(equals + 1);
        m_key = key;
    KX_CATCH_STD("SetLine()", kLine)
}

void KxIniLine::SetKey(const char* sKey) {
    KX_TRY
        const char* key = sKey != nullptr ? sKey : "";
        AssignStripped(m_key, key, strlen(key));
    KX_CATCH_STD("SetKey()", kLine)
}

void KxIniLine::SetValue(const char* sValue) {
    KX_TRY
        if (sValue == nullptr) {
            m_value.Clear();
            m_hasValue = false;
            return;
        }
        m_value.Copy(sValue);
        m_hasValue = true;
    KX_CATCH("SetValue()", kLine)
}

// ---------------------------------------------------------------------------------------------
// KxIniSection

KxIniSection::KxIniSection(const char* sName) {
    KX_TRY
        m_comments.emplace_back();
        SetName(sName);
        // SetName marks the section modified, so the flag is cleared again: a newly made section
        // counts as unchanged.
        m_modified = false;
    KX_CATCH_STD("Constructor()", kSection)
}

KxIniSection::KxIniSection(const KxIniSection& rhs) {
    KX_TRY
        m_lines = rhs.m_lines;
        m_comments = rhs.m_comments;
        m_name = rhs.m_name;
        m_hasName = rhs.m_hasName;
        m_modified = rhs.m_modified;
        m_loaded = rhs.m_loaded;
    KX_CATCH_STD("Constructor(KxIniSection &rhs)", kSection)
}

KxIniSection* KxIniSection::Clone() const { return new KxIniSection(*this); }

void KxIniSection::SetName(const char* sName) {
    KX_TRY
        if (sName == nullptr) return;
        // Setting the same name again leaves the modified flag as it was.
        if (m_hasName && m_name == sName) return;
        KxString name;
        // "[x]" is kept as given, and "x" becomes "[x]".
        if (*sName == '[') {
            name.Copy(sName);
        } else {
            name << "[" << sName << "]";
        }
        m_name = name;
        m_hasName = true;
        m_modified = true;
    KX_CATCH("SetName()", kSection)
}

void KxIniSection::AddLine(const char* sKeyName, const char* sEntry) {
    KX_TRY
        auto line = std::make_unique<KxIniLine>(sKeyName, sEntry);
        m_comments.emplace_back();
        try {
            m_lines.push_back(line.get());
        } catch (...) {
            m_comments.pop_back();
            throw;
        }
        line.release();
        m_modified = true;
    KX_CATCH_STD("AddLine(char *sKeyName, char *sEntry)", kSection)
}

void KxIniSection::AddLine(const char* sLine) {
    KX_TRY
        if (sLine == nullptr || *sLine == '\0') return;
        auto line = std::make_unique<KxIniLine>(sLine);
        m_comments.emplace_back();
        try {
            m_lines.push_back(line.get());
        } catch (...) {
            m_comments.pop_back();
            throw;
        }
        line.release();
        m_modified = true;
    KX_CATCH_STD("AddLine(char *sLine)", kSection)
}

void KxIniSection::AddComment(const char* sComment) {
    KX_TRY
        m_comments.back().emplace_back(sComment);
        m_modified = true;
    KX_CATCH_STD("AddComment()", kSection)
}

int32_t KxIniSection::GetNumLines() const { return m_lines.GetCount(); }

KxIniLine* KxIniSection::GetLine(int32_t lIndex) const {
    KX_TRY
        return m_lines.At(lIndex);
    KX_CATCH("GetLine()", kSection)
}

const KxVector<KxString>& KxIniSection::GetComments(int32_t lIndex) const {
    KX_TRY
        return m_comments.At(lIndex);
    KX_CATCH("GetComments()", kSection)
}

int32_t KxIniSection::FindKey(const char* sKeyName) const {
    if (sKeyName == nullptr) return -1;
    // Returns the first line whose key matches in ASCII case-insensitive comparison, searching
    // line by line; -1 for a null key or no match.
    for (int32_t i = 0; i < m_lines.GetCount(); ++i)
        if (KxAsciiEqualNoCase(m_lines[i]->GetKey(), sKeyName)) return i;
    return -1;
}

const char* KxIniSection::GetString(const char* sKeyName, const char* sDefault) {
    KX_TRY
        int32_t index = FindKey(sKeyName);
        if (index < 0) {
            // The result lives in m_return, so it is valid only until the next GetString on this
            // section. A key that has no value gives "" rather than the default.
            m_return.Copy(sDefault);
        } else {
            const char* value = m_lines[index]->GetValue();
            m_return.Copy(value != nullptr ? value : "");
        }
        return m_return.GetCString();
    KX_CATCH("GetString(char *sKeyName, char *sDefault)", kSection)
}

char* KxIniSection::GetString(const char* sKeyName, const char* sDefault, char* sReturn,
                              int32_t lLength) {
    KX_TRY
        const char* value = GetString(sKeyName, sDefault);
        if (sReturn == nullptr || lLength <= 0) return sReturn;
        // At most lLength-1 characters are copied, plus the terminator: with lLength 4, "hello"
        // becomes "hel".
        size_t n = std::min(strlen(value), static_cast<size_t>(lLength - 1));
        memcpy(sReturn, value, n);
        sReturn[n] = '\0';
        return sReturn;
    KX_CATCH("GetString(char *sKeyName, char *sDefault, char *sReturn)", kSection)
}

int32_t KxIniSection::GetInt(const char* sKeyName, int32_t lDefault) {
    KX_TRY
        int32_t index = FindKey(sKeyName);
        const char* value = index >= 0 ? m_lines[index]->GetValue() : nullptr;
        if (value == nullptr || *value == '\0') return lDefault;
        KxString text(value);
        text.Deblank();
        const char* s = text.GetCString();
        // Anything that is not wholly a number gives the default: "12abc" is not 12.
        std::optional<int32_t> result;
        // "42" gives 42, " -7 " gives -7 once stripped, "0x1F" gives 31, and "12abc", "3000000000"
        // or "0X1F" give the default.
        if (*s != '\0' && strspn(s, "-0123456789") == strlen(s))
            result = ParseDecimal(s);
        else if (strncmp(s, "0x", 2) == 0)
            result = ParseHex(s);
        return result.value_or(lDefault);
    KX_CATCH("GetInt()", kSection)
}

bool KxIniSection::GetBool(const char* sKeyName, bool bDefault) {
    KX_TRY
        int32_t index = FindKey(sKeyName);
        const char* value = index >= 0 ? m_lines[index]->GetValue() : nullptr;
        if (value == nullptr || *value == '\0') return bDefault;
        KxString text(value);
        text.Deblank();
        const char* s = text.GetCString();
        if (KxAsciiEqualNoCase(s, "true") || KxAsciiEqualNoCase(s, "yes")) return true;
        // Besides "true" and "yes" in any case, only a text that strtoll reads as 1 is true: "1"
        // and "01" are, "2", "on" and "false" are not.
        return strtoll(s, nullptr, 10) == 1;
    KX_CATCH("GetBool()", kSection)
}

char* KxIniSection::GetBinaryString(const char* sKeyName, char* sReturn, uint16_t uwLength,
                                    char fill) {
    KX_TRY
        if (sReturn == nullptr)
            KxGenerateException("Null pointer passed to GetBinaryString", kSection);
        int32_t index = FindKey(sKeyName);
        const char* value = index >= 0 ? m_lines[index]->GetValue() : nullptr;
        if (value == nullptr) value = "";
        // The whole buffer is zeroed first, so the bytes decoded below are always followed by a
        // NUL.
        memset(sReturn, 0, uwLength);
        size_t n = strlen(value);
        if (n == 0) {
            // With no stored text, uwLength-1 bytes are set to fill and the last stays NUL.
            if (uwLength > 0) memset(sReturn, fill, uwLength - 1u);
            return sReturn;
        }
        // Each byte needs two characters, and one byte is kept for the terminator: "0A1B" has n 4
        // and needs uwLength of at least 3. A trailing odd character is ignored.
        if (static_cast<int64_t>(uwLength) - 1 < static_cast<int64_t>(n / 2))
            KxGenerateException("sReturn string not big enough", kSection);
        for (size_t i = 0; i + 1 < n; i += 2) {
            int high = KxCapitalHexValue(value[i]), low = KxCapitalHexValue(value[i + 1]);
            if (high < 0 || low < 0) KxGenerateException("Invalid binary string", kSection);
            sReturn[i / 2] = static_cast<char>((high << 4) | low);
        }
        return sReturn;
    KX_CATCH("GetBinaryString()", kSection)
}

void KxIniSection::SetString(const char* sKeyName, const char* sValue) {
    KX_TRY
        if (sKeyName == nullptr || sValue == nullptr) return;
        int32_t index = FindKey(sKeyName);
        if (index < 0) {
            // An empty value removes the key, or does not add it, so no "key=" line is ever made
            // here; a null key or value does nothing.
            if (*sValue != '\0') AddLine(sKeyName, sValue);
        } else if (*sValue != '\0') {
            m_lines[index]->SetValue(sValue);
            m_modified = true;
        } else {
            RemoveLine(index);
            m_modified = true;
        }
    KX_CATCH("SetString()", kSection)
}

// The comments before the removed line move to the line after it, so no comment is lost.
void KxIniSection::RemoveLine(int32_t lIndex) {
    size_t i = static_cast<size_t>(lIndex);
    KxVector<KxString> merged(m_comments[i]);
    merged.insert(merged.end(), m_comments[i + 1].begin(), m_comments[i + 1].end());
    m_comments[i + 1].swap(merged);
    m_comments.erase(m_comments.begin() + lIndex);
    m_lines.erase(m_lines.cbegin() + lIndex);
}

void KxIniSection::SetInt(const char* sKeyName, int32_t lValue) {
    KX_TRY
        KxString text;
        // Written in decimal, which GetInt reads back.
        text.printf("%d", lValue);
        SetString(sKeyName, text);
    KX_CATCH("SetInt()", kSection)
}

void KxIniSection::SetBool(const char* sKeyName, bool bValue) {
    KX_TRY
        SetString(sKeyName, bValue ? "true" : "false");
    KX_CATCH("SetBool()", kSection)
}

void KxIniSection::SetBinaryString(const char* sKeyName, const void* pBytes, uint16_t uwLength) {
    KX_TRY
        if (pBytes == nullptr && uwLength > 0)
            KxGenerateException("Null pointer passed to SetBinaryString", kSection);
        KxVector<char> text;
        // Each byte becomes two hex digits from KxHexDigit, high half first. A length of 0 gives
        // an empty text, so SetString removes the key.
        text.reserve(2u * uwLength + 1u);
        const unsigned char* bytes = static_cast<const unsigned char*>(pBytes);
        for (uint16_t i = 0; i < uwLength; ++i) {
            text.push_back(KxHexDigit(bytes[i] >> 4));
            text.push_back(KxHexDigit(bytes[i]));
        }
        text.push_back('\0');
        SetString(sKeyName, text.data());
    KX_CATCH_STD("SetBinaryString()", kSection)
}

void KxIniSection::SplitLine(const char* sLine, KxString& sKey, KxString& sValue) {
    KX_TRY
        const char* line = sLine != nullptr ? sLine : "";
        const char* equals = strchr(line, '=');
        if (equals == nullptr) {
            AssignStripped(sKey, line, strlen(line));
            sValue.Clear();
            return;
        }
        AssignStripped(sKey, line, static_cast<size_t>(equals - line));
        const char* value = equals + 1;
        size_t n = strlen(value);
        while (n > 0 && IsBlank(*value)) ++value, --n;
        while (n > 0 && IsBlank(value[n - 1])) --n;
        // Unlike SetLine, the value is stripped and one pair of surrounding quotes is taken off:
        // `k = "  a "` gives the key "k" and the value "  a ". This undoes the quoting added by
        // ValueNeedsQuotes.
        if (n > 1 && value[0] == '"' && value[n - 1] == '"') {
            ++value;
            n -= 2;
        }
        KxVector<char> text(value, value + n);
        text.push_back('\0');
        sValue.Copy(text.data());
    KX_CATCH_STD("SplitLine()", kSection)
}

void KxIniSection::LoadSection(KxIOInterface& file) {
    KX_TRY
        // Read into a fresh section and taken over at the end, so a failure leaves this one as
        // it was and a second load does not double the lines.
        KxIniSection loaded;
        KxVector<char> buffer;
        KxString key, value;
        for (;;) {
            // The position is kept so that a '[' line can be put back for the next reader, which
            // then sees the header itself.
            int64_t position = file.Tell64();
            char* line = ReadStrippedLine(file, buffer);
            if (line == nullptr) break;
            if (*line == '[') {
                file.Seek64Absolute(position);
                break;
            }
            // Blank lines are dropped, and ';' lines are kept without the ';' as comments before
            // the next key line.
            if (*line == '\0') continue;
            if (*line == ';') {
                loaded.m_comments.back().emplace_back(line + 1);
                continue;
            }
            SplitLine(line, key, value);
            // A key line with an empty value still becomes a line with a value, because SplitLine
            // gives an empty text, not null.
            loaded.AddLine(key, value);
        }
        m_lines.Swap(loaded.m_lines);
        m_comments.swap(loaded.m_comments);
        m_loaded = true;
        m_modified = false;
    KX_CATCH_STD("LoadSection()", kSection)
}

void KxIniSection::Write(KxOutputStreamInterface& file) {
    KX_TRY
        if (!m_hasName)
            KxGenerateException("Cannot write a section which does not have a name.", kSection);
        // A section without lines writes nothing, not even its header.
        if (m_lines.empty()) {
            m_modified = false;
            return;
        }
        // A line break inside a text would split it into lines of its own when read back, and
        // a lone CR would make the whole file unreadable.
        if (HasLineBreak(m_name))
            KxGenerateException("Cannot write section %s: its name holds a line break",
                                kSection, m_name.GetCString());
        // All texts are checked before the first byte is written, so a bad text fails without
        // leaving half a section in the output. The loop runs one step past the last line to cover
        // the trailing comments.
        for (int32_t i = 0; i <= m_lines.GetCount(); ++i) {
            for (const KxString& comment : m_comments[i])
                if (HasLineBreak(comment))
                    KxGenerateException("Cannot write section %s: a comment holds a line break",
                                        kSection, m_name.GetCString());
            if (i == m_lines.GetCount()) break;
            if (HasLineBreak(m_lines[i]->GetKey()) || HasLineBreak(m_lines[i]->GetValue()))
                KxGenerateException("Cannot write key \"%s\" of section %s: it holds a line break",
                                    kSection, m_lines[i]->GetKey(), m_name.GetCString());
        }

        file.WriteLine(m_name);
        for (int32_t i = 0; i <= m_lines.GetCount(); ++i) {
            for (const KxString& comment : m_comments[i]) {
                file.WriteString(";", false);
                file.WriteLine(comment);
            }
            if (i == m_lines.GetCount()) break;
            const char* key = m_lines[i]->GetKey();
            const char* value = m_lines[i]->GetValue();
            if (value == nullptr) value = "";
            WriteMaybeQuoted(file, key, KeyNeedsQuotes(key));
            file.WriteString("=", false);
            WriteMaybeQuoted(file, value, ValueNeedsQuotes(value));
            file.WriteLine("");
        }
        // A blank line ends each section.
        file.WriteLine("");
        m_modified = false;
    KX_CATCH("Write()", kSection)
}

// ---------------------------------------------------------------------------------------------
// KxIniFile

KxIniFile::KxIniFile() = default;

KxIniFile::KxIniFile(const char* sFileName, bool loadContents, bool create, uint32_t ulOpenFlags) {
    KX_TRY
        SetName(sFileName, create, ulOpenFlags);
        LoadSectionNames(loadContents);
    KX_CATCH("Constructor()", kFile)
}

void KxIniFile::SetName(const char* sFileName, bool create, uint32_t ulOpenFlags) {
    KX_TRY
        if (sFileName == nullptr) KxGenerateException("Null pointer to filename", kFile);
        // The full path is copied into a KxString at once, because GetFullPath returns
        // KxFileName's scratch text.
        KxFileName name(sFileName);
        KxString path(name.GetFullPath());
        if (path.IsEmpty() || !KxIO::Exists(path)) {
            // An empty path is always an error; a missing file is created only when create is set.
            if (!create || path.IsEmpty())
                KxGenerateFileException("\"%s\" does not exist.", kFile, sFileName, sFileName);
            KxIO::Create(path);
        }
        // The name is cleared before Open, so if the open fails the object has no file, and the
        // loads and writes that check m_fileName refuse to run.
        m_fileName.Clear();
        m_file.Open(path, ulOpenFlags);
        m_fileName = path;
        m_openFlags = ulOpenFlags;
    KX_CATCH("SetName()", kFile)
}

void KxIniFile::LoadSectionNames(bool loadContents) {
    KX_TRY
        ScopedReadLock lock(m_file);
        KxVector<char> buffer;
        // Each header found becomes a section, named by the header text with its brackets. With
        // loadContents, the body is read right away and the file is left at the next header;
        // otherwise SeekToNextSection skips the body.
        while (SeekToNextSection()) {
            char* header = ReadStrippedLine(m_file, buffer);
            auto section = std::make_unique<KxIniSection>(header);
            if (loadContents) section->LoadSection(m_file);
            m_sections.push_back(section.get());
            section.release();
        }
        lock.Release();
    KX_CATCH_STD("LoadSectionNames()", kFile)
}

int32_t KxIniFile::GetNumSections() const { return m_sections.GetCount(); }

const char* KxIniFile::GetSectionName(int32_t lIndex) const {
    KX_TRY
        return m_sections.At(lIndex)->GetName();
    KX_CATCH("GetSectionName()", kFile)
}

int32_t KxIniFile::GetSectionIndex(const char* sSectionName, int32_t lFirstIndex,
                                   bool prefix) const {
    KX_TRY
        if (sSectionName == nullptr) return -1;
        KxString search;
        if (*sSectionName == '[') {
            search.Copy(sSectionName);
            // With prefix, "abc" becomes "[abc" and is compared only over its own length, so
            // "[abcdef]" matches; without prefix, the search is for "[abc]" in full, ignoring
            // case. lFirstIndex lets a caller go on after an earlier match.
            if (prefix && search.EndsWith(']')) search.Truncate(search.GetLength() - 1u);
        } else {
            search << "[" << sSectionName;
            if (!prefix) search << "]";
        }
        size_t length = static_cast<size_t>(search.GetLength());
        for (int32_t i = lFirstIndex < 0 ? 0 : lFirstIndex; i < m_sections.GetCount(); ++i) {
            const char* name = m_sections[i]->GetName();
            if (name == nullptr) continue;
            if (prefix ? KxAsciiEqualNoCase(name, search, length)
                       : KxAsciiEqualNoCase(name, search))
                return i;
        }
        return -1;
    KX_CATCH("GetSectionIndex()", kFile)
}

KxIniSection* KxIniFile::GetSection(const char* sSectionName) {
    KX_TRY
        if (sSectionName == nullptr || *sSectionName == '\0') return nullptr;
        int32_t index = GetSectionIndex(sSectionName);
        // A section that does not exist is added, so null comes back only for a null or empty
        // name.
        if (index < 0) return AddSection(sSectionName);
        return GetSection(index);
    KX_CATCH("GetSection(char *sSectionName)", kFile)
}

KxIniSection* KxIniFile::GetSection(int32_t lIndex) {
    KX_TRY
        KxIniSection* section = m_sections.At(lIndex);
        // A section whose contents were not read at startup is loaded from the file the first time
        // it is asked for.
        if (!section->GetLoaded()) {
            if (m_fileName.IsEmpty())
                KxGenerateException("Cannot load section %ld without a file", kFile,
                                    static_cast<long>(lIndex));
            LoadSection(section);
        }
        return section;
    KX_CATCH("GetSection(long lIndex)", kFile)
}

KxIniSection* KxIniFile::AddSection(KxIniSection* pSection) {
    KX_TRY
        std::unique_ptr<KxIniSection> owned(pSection);
        if (pSection == nullptr) KxGenerateException("Null pointer passed to AddSection", kFile);
        if (GetSectionIndex(pSection->GetName()) >= 0)
            KxGenerateException("Section already exists.", kFile);
        // Marked as loaded, so a later GetSection does not read over it from disk.
        pSection->SetLoaded(true);
        m_sections.push_back(pSection);
        owned.release();
        return pSection;
    KX_CATCH_STD("AddSection(KxIniSection *pSection)", kFile)
}

KxIniSection* KxIniFile::AddSection(const char* sSectionName) {
    KX_TRY
        return AddSection(new KxIniSection(sSectionName));
    KX_CATCH_STD("AddSection(char *sSectionName)", kFile)
}

void KxIniFile::LoadUnLoadedSections() {
    KX_TRY
        ScopedReadLock lock(m_file);
        MoveToFreshStart(m_file);
        KxVector<char> buffer;
        int32_t i = 0;
        // Sections are matched in list order against headers in file order. i moves on only after
        // a match, so a header with no section in the list is skipped: with sections [a],[c] and
        // the file [a],[b],[c], [b] is passed over and [c] is matched.
        while (i < m_sections.GetCount() && SeekToNextSection()) {
            // Stripped as when the names were read: a header with blanks around it would
            // otherwise stop the matching and its section, and every later one, be written
            // empty, that is, lost.
            char* header = ReadStrippedLine(m_file, buffer);
            KxIniSection* section = m_sections[i];
            // The comparison is exact and case-sensitive, unlike GetSectionIndex.
            if (section->GetName() != nullptr && strcmp(header, section->GetName()) == 0) {
                if (!section->GetLoaded()) section->LoadSection(m_file);
                ++i;
            }
        }
        lock.Release();
    KX_CATCH_STD("LoadUnLoadedSections()", kFile)
}

bool KxIniFile::SeekToNextSection() {
    KX_TRY
        if (m_fileName.IsEmpty())
            KxGenerateException("Cannot find section without a file", kFile);
        KxVector<char> buffer;
        for (;;) {
            int64_t position = m_file.Tell64();
            char* line = ReadStrippedLine(m_file, buffer);
            if (line == nullptr) return false;
            size_t n = strlen(line);
            // A header needs '[' first and ']' last after stripping. The file is moved back to its
            // start, so the caller reads the header line next.
            if (n > 0 && line[0] == '[' && line[n - 1] == ']') {
                m_file.Seek64Absolute(position);
                return true;
            }
        }
    KX_CATCH_STD("SeekToNextSection()", kFile)
}

void KxIniFile::LoadSection(KxIniSection* pSection) {
    KX_TRY
        if (pSection == nullptr) KxGenerateException("Null pointer passed to LoadSection", kFile);
        // Locked before reading, so the contents read are not in the middle of a change.
        ScopedReadLock lock(m_file);
        MoveToFreshStart(m_file);
        KxVector<char> buffer;
        bool found = false;
        while (SeekToNextSection()) {
            char* header = ReadStrippedLine(m_file, buffer);
            // The file is searched from its start, because the current position may already lie
            // past this section.
            if (pSection->GetName() != nullptr && strcmp(header, pSection->GetName()) == 0) {
                pSection->LoadSection(m_file);
                found = true;
                break;
            }
        }
        lock.Release();
        // Not on disk (any more): it is empty, and lines the program gives it later must not be
        // replaced by a load that finds the header after all.
        if (!found) pSection->SetLoaded(true);
    KX_CATCH_STD("LoadSection()", kFile)
}

// The sections go into a new file in the INI file's own directory, which then takes the INI
// file's place by a rename: a failure at any point, a full disk included, leaves the INI file
// whole, where copying over it could leave it half written.
void KxIniFile::Write(bool loadFirst, uint32_t ulOpenFlags) {
    KX_TRY
        if (m_fileName.IsEmpty())
            KxGenerateException("Cannot write sections without a file", kFile);
        // The rename needs only the directory's permission; the file's own is asked here, as
        // writing into the file would.
        if (kxplatform::IsReadOnly(m_fileName.GetCString()).value_or(false)) {
            KxString message;
            message << "Error in opening file '" << m_fileName << "'.  Permission denied.";
            throw KxFileOpenFailedException(message, "KxIO", m_fileName);
        }

        KxFileReplacement out(m_fileName, "~kxini", kFile);
        KxVector<char> modified;
        try {
            if (loadFirst) LoadUnLoadedSections();
            // The flags are saved before each section's Write clears them; on failure they are
            // restored, so a retry still knows which sections changed.
            for (KxIniSection* section : m_sections) modified.push_back(section->GetModified());
            for (KxIniSection* section : m_sections) section->Write(out);
            out.Finish(KxFileReplacement::ModeFor(m_fileName));
            // The INI file is closed before the replacement takes its place; Reopen opens it again
            // afterwards with ulOpenFlags.
            m_file.Close();
            out.Commit();
        } catch (...) {
            // On any failure the replacement is dropped and the INI file is reopened with its
            // earlier flags if it was closed. A failed reopen is swallowed, so the first error is
            // the one rethrown.
            out.Abandon();
            for (size_t i = 0; i < modified.size() && i < m_sections.size(); ++i)
                m_sections[i]->m_modified = modified[i] != 0;
            try {
                if (!m_file.GetIsOpen()) m_file.Open(m_fileName, m_openFlags);
            } catch (...) {
            }
            throw;
        }
        Reopen(ulOpenFlags);
    KX_CATCH_STD("Write()", kFile)
}

void KxIniFile::Reopen(uint32_t ulOpenFlags) {
    // Expects the file to be closed already, as it is after Commit in Write; the new flags are
    // recorded for a later reopen.
    m_file.Open(m_fileName, ulOpenFlags);
    m_openFlags = ulOpenFlags;
}
