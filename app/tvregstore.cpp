/*
 * Keeps registry-style keys and values in memory and in a REGEDIT4-format text file, by default
 * under the user's configuration directory. The constructors load the file through Parse, which
 * fills m_keys in file order and maps each folded path to its index in m_keyIndex. Load turns any
 * damage into one exception, after trying to move the file aside. OpenKey selects the current key,
 * which every value read and write needs. Each change, whether a created key or a new or changed
 * value, is made in memory and written by Save through Format, then undone when that write fails.
 */
#include "tvregstore.h"

#include <cinttypes>
#include <cstring>
#include <memory>

#include "kxascii.h"
#include "kxfilename.h"
#include "kxio.h"
#include "kxplatform_env.h"
#include "kxplatform_error.h"
#include "kxplatform_file.h"
#include "kxplatform_path.h"
#include "kxreplace.h"
#include "kxwholefile.h"

namespace {

constexpr const char* kClass = "TvRegStore";
constexpr const char* kHeader = "REGEDIT4";
// Format ends every line with CR LF; Parse also accepts a bare LF.
constexpr const char* kEndLine = "\r\n";

// The registry's own kind numbers, which "hex(n):" carries.
constexpr uint32_t kKindString = 1;
constexpr uint32_t kKindExpandString = 2;
constexpr uint32_t kKindBinary = 3;
constexpr uint32_t kKindDWord = 4;

// Key paths and value names are looked up in this ASCII upper-cased form, so "Colors" and "COLORS"
// are one name; null counts as empty.
std::string Folded(const char* sText) { return KxAsciiUppercased(sText != nullptr ? sText : ""); }

// Every stored key path is full, beginning with kRootKey; a null or empty key names the root
// itself.
KxString FullPath(const char* sKey) {
    KxString path(TvRegStore::kRootKey);
    if (sKey != nullptr && *sKey != '\0') path << "\\" << sKey;
    return path;
}

[[noreturn]] void Fail(const KxString& sMessage) {
    throw TvRegistryException(sMessage.GetCString(), kClass);
}

[[noreturn]] void InvalidType(const char* sName) {
    KxString message;
    message.printf("Invalid data type for '%s'", sName);
    throw TvRegistryDataTypeException(message.GetCString(), kClass);
}

// A fault in the file's text, for the line where it was found.
struct Damage {
    int32_t line;
    std::string what;
};

[[noreturn]] void Damaged(int32_t lLine, const std::string& sWhat) { throw Damage{lLine, sWhat}; }

bool HasLineBreak(const char* sText) {
    return sText != nullptr && std::strpbrk(sText, "\r\n") != nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Reads a quoted text with \\ and \" escapes starting at the quote at pos; pos ends after the
// closing quote.
std::string Unquote(const std::string& line, size_t& pos, int32_t lLine) {
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        if (c == '\\') {
            if (++pos >= line.size()) break;
            c = line[pos];
            if (c != '\\' && c != '"') Damaged(lLine, std::string("unknown escape \\") + c);
        }
        text += c;
    }
    Damaged(lLine, "a quoted text has no closing quotation mark");
}

// Escapes exactly what Unquote reads back, so a quoted name or text comes through Format and Parse
// unchanged.
void Quote(KxString& sOut, const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    sOut << quoted.c_str();
}

// Comma-separated bytes of two hex digits each; an empty list is no bytes.
std::string ParseHexBytes(const std::string& list, int32_t lLine) {
    std::string bytes;
    std::string rest = Trimmed(list);
    if (rest.empty()) return bytes;
    size_t pos = 0;
    while (true) {
        while (pos < rest.size() && IsBlank(rest[pos])) ++pos;
        // -1 past the end, so a lone last digit counts as damage instead of a read beyond the
        // text.
        int high = pos < rest.size() ? KxHexValue(rest[pos]) : -1;
        int low = pos + 1 < rest.size() ? KxHexValue(rest[pos + 1]) : -1;
        if (high < 0 || low < 0)
            Damaged(lLine, "a byte of a hex value is not two hex digits");
        bytes += static_cast<char>(high * 16 + low);
        pos += 2;
        while (pos < rest.size() && IsBlank(rest[pos])) ++pos;
        if (pos == rest.size()) return bytes;
        if (rest[pos] != ',')
            Damaged(lLine, "the bytes of a hex value are not separated by commas");
        ++pos;
        if (pos == rest.size()) Damaged(lLine, "a hex value ends with a comma");
    }
}

} // namespace

KxString TvRegStore::GetDefaultFileName() {
    KX_TRY
        std::optional<std::string> directory = kxplatform::UserConfigDirectory();
        if (!directory)
            Fail("There is no directory for the settings: neither XDG_CONFIG_HOME nor the home "
                 "directory is known");
        KxString name(directory->c_str());
        name << "tarvio" << kxplatform::kPathSeparator << "registry.reg";
        return name;
    KX_CATCH_STD("GetDefaultFileName()", kClass)
}

TvRegStore::TvRegStore() {
    KX_TRY
        m_fileName = GetDefaultFileName();
        Load();
    KX_CATCH_STD("Constructor", kClass)
}

TvRegStore::TvRegStore(const char* sFileName) {
    KX_TRY
        m_fileName = sFileName;
        Load();
    KX_CATCH_STD("Constructor", kClass)
}

TvRegStore::~TvRegStore() = default;

void TvRegStore::Load() {
    KX_TRY
        if (!KxIO::Exists(m_fileName)) return;
        std::string text;
        // Refused with the other damage below when it is larger.
        if (KxReadWholeFile(m_fileName, text, kMaxFileSize) > kMaxFileSize)
            throw Damage{0, "it is larger than " + std::to_string(kMaxFileSize) + " bytes"};
        Parse(text.data(), text.size());
    KX_CATCH_STD("Load()", kClass)
    catch (const Damage& damage) {
        // Keys parsed before the fault are dropped, so the store is not left half-loaded.
        m_keys.clear();
        m_keyIndex.clear();
        KxString message;
        message << "The settings file \"" << m_fileName << "\" is damaged: ";
        if (damage.line > 0) message << "line " << damage.line << ": ";
        message << damage.what.c_str() << ".";
        KxString aside(m_fileName);
        aside << kDamagedSuffix;
        // Moving the damaged file out of the way means the next load finds no file and starts
        // empty; the exception is thrown either way.
        if (kxplatform::RenameFile(m_fileName.GetCString(), aside.GetCString()))
            message << "  It has been kept as \"" << aside
                    << "\", and the settings start again from their defaults.";
        else
            message << "  It could not be moved aside -- "
                    << kxplatform::LastErrorText().c_str();
        TvRegistryException e(message.GetCString(), kClass);
        e.AddCallpath("Load()", kClass);
        throw e;
    }
}

void TvRegStore::Parse(const char* pText, size_t size) {
    const char* nul = static_cast<const char*>(std::memchr(pText, '\0', size));
    if (nul != nullptr) {
        int32_t line = 1;
        for (const char* p = pText; p < nul; ++p)
            if (*p == '\n') ++line;
        Damaged(line, "it holds a NUL byte");
    }

    // The lines, each without its CR LF or LF.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < size) {
        // Lines split at LF only. A CR just before the LF is dropped, and a lone CR stays in the
        // line. A final LF adds no empty line, since start then equals size.
        const char* lf = static_cast<const char*>(std::memchr(pText + start, '\n', size - start));
        size_t end = lf != nullptr ? static_cast<size_t>(lf - pText) : size;
        size_t length = end - start;
        if (length > 0 && pText[end - 1] == '\r') --length;
        lines.emplace_back(pText + start, length);
        start = end + 1;
    }

    // Compared after trimming blanks, and with exact letter case.
    if (lines.empty() || Trimmed(lines[0]) != kHeader)
        Damaged(1, std::string("the first line is not ") + kHeader);

    // Each value belongs to the latest key line; this stays null until the first one.
    Key* key = nullptr;
    for (size_t i = 1; i < lines.size(); ++i) {
        int32_t lineNumber = static_cast<int32_t>(i + 1);
        std::string line = Trimmed(lines[i]);
        if (line.empty() || line[0] == ';') continue;

        if (line[0] == '[') {
            if (line.back() != ']') Damaged(lineNumber, "a key line does not end with ]");
            std::string path = line.substr(1, line.size() - 2);
            if (path.empty() || path[0] == '-')
                Damaged(lineNumber, "a key line names no key");
            if (Folded(path.c_str()).compare(0, 5, "HKEY_") != 0)
                Damaged(lineNumber, "a key does not begin with a root key (HKEY_...)");
            if (path.back() == '\\' || path.find("\\\\") != std::string::npos)
                Damaged(lineNumber, "a key has an empty part");
            // Checked in folded form, so two key lines that differ only in letter case are
            // duplicates.
            if (m_keyIndex.count(Folded(path.c_str())) != 0)
                Damaged(lineNumber, "the key [" + path + "] appears twice");
            // The pointer is taken only after AddKey has appended and is replaced at the next key
            // line, so none is kept across an append to m_keys.
            key = &m_keys[static_cast<size_t>(AddKey(path.c_str()))];
            continue;
        }

        if (line[0] != '"' && line[0] != '@')
            Damaged(lineNumber, "the line is neither a key, nor a value, nor a comment");
        if (key == nullptr) Damaged(lineNumber, "a value comes before the first key");

        size_t pos = 0;
        std::string name;
        // "@" is the key's default value, kept with an empty name.
        if (line[0] == '@') pos = 1;
        else name = Unquote(line, pos, lineNumber);
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != '=')
            Damaged(lineNumber, "a value name is not followed by =");
        ++pos;
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        std::string data = line.substr(pos);

        // Every value starts as a text of kind 1, and the data's form below changes that when
        // needed.
        Value value{KxString(name.c_str()), TvRegDataType::String, kKindString, {}};
        if (!data.empty() && data[0] == '"') {
            size_t end = 0;
            value.data = Unquote(data, end, lineNumber);
            if (!Trimmed(data.substr(end)).empty())
                Damaged(lineNumber, "text follows the closing quotation mark of a value");
        } else if (data.compare(0, 6, "dword:") == 0) {
            std::string digits = data.substr(6);
            uint32_t number = 0;
            if (digits.size() != 8) Damaged(lineNumber, "a dword value is not 8 hex digits");
            for (char c : digits) {
                int digit = KxHexValue(c);
                if (digit < 0) Damaged(lineNumber, "a dword value is not 8 hex digits");
                number = number * 16 + static_cast<uint32_t>(digit);
            }
            value.type = TvRegDataType::DWord;
            value.kind = kKindDWord;
            for (int b = 0; b < 4; ++b) value.data += static_cast<char>((number >> (8 * b)) & 0xFF);
        } else if (data.compare(0, 3, "hex") == 0) {
            size_t colon = data.find(':');
            uint32_t kind = kKindBinary;
            if (colon == std::string::npos) Damaged(lineNumber, "a hex value has no colon");
            // A colon at 3 is plain "hex:", kind 3. Otherwise the kind is "(n)" with 1 to 8 hex
            // digits, so it fits in 32 bits; hex(2): gives kind 2.
            if (colon != 3) {
                // hex(n):
                std::string digits = data.substr(3, colon - 3);
                if (digits.size() < 3 || digits.size() > 10 || digits.front() != '(' ||
                    digits.back() != ')')
                    Damaged(lineNumber, "the kind of a hex value is not hex(n)");
                kind = 0;
                for (size_t d = 1; d + 1 < digits.size(); ++d) {
                    int digit = KxHexValue(digits[d]);
                    if (digit < 0) Damaged(lineNumber, "the kind of a hex value is not hex(n)");
                    kind = kind * 16 + static_cast<uint32_t>(digit);
                }
            }
            // A trailing backslash continues the bytes on the next line.
            std::string list = data.substr(colon + 1);
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                // i advances, so continuation lines are used up here and not read as lines of
                // their own; damage in them still names the value's first line.
                if (++i >= lines.size())
                    Damaged(lineNumber, "a hex value continues past the end of the file");
                list += Trimmed(lines[i]);
            }
            value.data = ParseHexBytes(list, lineNumber);
            value.kind = kind;
            if (kind == kKindString || kind == kKindExpandString) {
                // A text kept as bytes ends at its NUL.
                size_t zero = value.data.find('\0');
                if (zero != std::string::npos) value.data.resize(zero);
                value.type = TvRegDataType::String;
            } else if (kind == kKindBinary) {
                value.type = TvRegDataType::Binary;
            } else {
                // A number of another size than 4 bytes is no number, but kept all the same.
                value.type = kind == kKindDWord && value.data.size() == 4 ? TvRegDataType::DWord
                                                                          : TvRegDataType::Other;
            }
        } else {
            Damaged(lineNumber, "the value is neither a quoted text, nor hex:, nor dword:");
        }

        // Duplicate value names are found in folded form, and the default value "@" has the empty
        // name.
        std::string folded = Folded(name.c_str());
        if (key->index.count(folded) != 0)
            Damaged(lineNumber, "the value " +
                                    (name.empty() ? std::string("@") : '"' + name + '"') +
                                    " appears twice in its key");
        // Maps the folded name to the value's position in values, which keep file order.
        key->index[folded] = key->values.size();
        key->values.push_back(std::move(value));
    }
}

KxString TvRegStore::Format() const {
    KX_TRY
        KxString text;
        // Writes the header and a blank line, then each key with its values and a blank line
        // after; keys and values keep the order they were loaded or added in.
        text << kHeader << kEndLine << kEndLine;
        for (const Key& key : m_keys) {
            text << "[" << key.path << "]" << kEndLine;
            for (const Value& value : key.values) {
                if (value.name.IsEmpty()) text << "@";
                else Quote(text, value.name.GetCString());
                text << "=";
                bool lineBreak = value.data.find_first_of("\r\n") != std::string::npos;
                // Only a kind-1 text without CR or LF is quoted; every other text goes out as hex
                // bytes below.
                if (value.type == TvRegDataType::String && value.kind == kKindString &&
                    !lineBreak) {
                    Quote(text, value.data);
                } else if (value.type == TvRegDataType::DWord && value.kind == kKindDWord) {
                    // Reassembles the little-endian bytes that Parse stored: the bytes 2c 01 00 00
                    // give dword:0000012c.
                    uint32_t number = 0;
                    for (int b = 3; b >= 0; --b)
                        number = (number << 8) |
                                 static_cast<uint8_t>(value.data[static_cast<size_t>(b)]);
                    char digits[16];
                    snprintf(digits, sizeof digits, "dword:%08" PRIx32, number);
                    text << digits;
                } else {
                    // A text with line breaks cannot be quoted on one line; as bytes it keeps
                    // its kind and gets its NUL.
                    std::string bytes = value.data;
                    // This NUL is where Parse cuts a text kept as bytes. "a\nb" of kind 1 goes out
                    // as hex(1): with the bytes of a, LF, b and a NUL.
                    if (value.type == TvRegDataType::String) bytes += '\0';
                    std::string out;
                    if (value.kind == kKindBinary) {
                        out = "hex:";
                    } else {
                        char kind[24];
                        snprintf(kind, sizeof kind, "hex(%" PRIx32 "):", value.kind);
                        out = kind;
                    }
                    for (size_t b = 0; b < bytes.size(); ++b) {
                        if (b > 0) out += ',';
                        uint8_t byte = static_cast<uint8_t>(bytes[b]);
                        out += KxHexDigit(byte >> 4, true);
                        out += KxHexDigit(byte, true);
                    }
                    text << out.c_str();
                }
                text << kEndLine;
            }
            text << kEndLine;
        }
        return text;
    KX_CATCH_STD("Format()", kClass)
}

// The text goes into a new file beside the old one, reaches the disk and then takes the old
// one's name, so the file always holds the old contents or the new ones.
void TvRegStore::Save() {
    KX_TRY
        KxString text = Format();
        KxFileName name(m_fileName);
        KxString directory(name.GetLocation());
        // The directory is created first, because the new file is written beside the settings file
        // inside it.
        if (!kxplatform::CreateDirectories(directory.GetCString())) {
            KxString message;
            message << "Could not create the settings directory \"" << directory << "\" -- "
                    << kxplatform::LastErrorText().c_str();
            Fail(message);
        }
        std::unique_ptr<KxFileReplacement> out;
        try {
            out = std::make_unique<KxFileReplacement>(m_fileName, "~registry", kClass);
        } catch (KxException& e) {
            KxString prefix;
            prefix << "Could not write the settings file \"" << m_fileName << "\": ";
            e.AddToErrorMessage(prefix, true);
            throw;
        }
        try {
            out->Write(text.GetCString(), static_cast<uint32_t>(text.GetLength()));
            out->Finish(KxFileReplacement::ModeFor(m_fileName, 0600));
        } catch (KxException&) {
            // A full disk is named as the reason, in the settings' own words.
            out->Abandon();
            KxString message;
            message << "Could not write the settings file \"" << m_fileName << "\": "
                    << kxplatform::LastErrorText().c_str();
            Fail(message);
        }
        try {
            // Commit's failure message is kept and thrown again as the store's own exception.
            out->Commit();
        } catch (KxException& e) {
            Fail(KxString(e.GetErrorMessage()));
        }
    KX_CATCH_STD("Save()", kClass)
}

// Takes a full path, root included; returns -1 when no key has it.
int32_t TvRegStore::FindKey(const char* sFullPath) const {
    auto found = m_keyIndex.find(Folded(sFullPath));
    return found != m_keyIndex.end() ? found->second : -1;
}

// No duplicate check here; callers look the path up first. Returns the new key's index.
int32_t TvRegStore::AddKey(const char* sFullPath) {
    int32_t index = static_cast<int32_t>(m_keys.size());
    m_keys.push_back(Key{KxString(sFullPath), {}, {}});
    m_keyIndex[Folded(sFullPath)] = index;
    return index;
}

bool TvRegStore::KeyExists(const char* sKey) const {
    KX_TRY
        KxString path = FullPath(sKey);
        if (FindKey(path) >= 0) return true;
        // A parent of a key exists without a line of its own.
        std::string prefix = Folded(path) + "\\";
        auto next = m_keyIndex.lower_bound(prefix);
        return next != m_keyIndex.end() && next->first.compare(0, prefix.size(), prefix) == 0;
    KX_CATCH_STD("KeyExists()", kClass)
}

bool TvRegStore::OpenKey(const char* sKey, bool canCreate) {
    KX_TRY
        KxString path = FullPath(sKey);
        std::string text(path.GetCString());
        // Refuses paths with an empty part or a line break, which could not be written as one key
        // line.
        if (text.back() == '\\' || text.find("\\\\") != std::string::npos || HasLineBreak(sKey)) {
            KxString message;
            message << "Invalid registry key \"" << sKey << "\"";
            Fail(message);
        }
        int32_t index = FindKey(path);
        // A key that exists only as a parent gets its own entry now, and the next Save writes it.
        if (index < 0 && KeyExists(sKey)) index = AddKey(path);
        if (index < 0) {
            if (!canCreate) return false;
            // The key and every missing parent below the root, parents first.
            size_t keyCount = m_keys.size();
            // pos starts at the separator right after the root, so the first part found is the
            // root's first subkey, and the root itself is never added. Example: creating
            // "Software\Q" with nothing stored adds root\Software, then root\Software\Q, and keeps
            // the index of the last one.
            size_t pos = std::strlen(kRootKey);
            do {
                pos = text.find('\\', pos + 1);
                std::string part = text.substr(0, pos);
                if (FindKey(part.c_str()) < 0) index = AddKey(part.c_str());
            } while (pos != std::string::npos);
            try {
                Save();
            } catch (...) {
                // A failed Save removes the keys just added, from m_keyIndex and from m_keys, so
                // the store is as it was before the call.
                for (size_t k = keyCount; k < m_keys.size(); ++k)
                    m_keyIndex.erase(Folded(m_keys[k].path));
                m_keys.resize(keyCount);
                throw;
            }
        }
        // m_current stays valid, since keys are removed only by Load and by the rollback above,
        // which removes only keys this call added.
        m_current = index;
        return true;
    KX_CATCH_STD("OpenKey()", kClass)
}

void TvRegStore::CloseKey() { m_current = -1; }

KxString TvRegStore::GetCurrentPath() const {
    if (m_current < 0) return KxString();
    const char* path = m_keys[static_cast<size_t>(m_current)].path.GetCString();
    size_t root = std::strlen(kRootKey);
    // Strips the root and its separator for messages, giving the path as callers name it; empty
    // when no key is open.
    if (std::strncmp(path, kRootKey, root) == 0 && path[root] == '\\')
        return KxString(path + root + 1);
    return KxString(path);
}

// Every value read and write goes through here, so a missing open key fails with the operation's
// name.
size_t TvRegStore::CurrentKey(const char* sOperation) const {
    if (m_current < 0) {
        KxString message;
        message << "No registry key is open for " << sOperation;
        Fail(message);
    }
    return static_cast<size_t>(m_current);
}

const TvRegStore::Value* TvRegStore::FindValue(const char* sName) const {
    const Key& key = m_keys[CurrentKey("reading a value")];
    auto found = key.index.find(Folded(sName));
    return found != key.index.end() ? &key.values[found->second] : nullptr;
}

bool TvRegStore::ValueExists(const char* sName) const {
    KX_TRY
        return FindValue(sName) != nullptr;
    KX_CATCH_STD("ValueExists()", kClass)
}

TvRegDataType TvRegStore::GetDataType(const char* sName) const {
    KX_TRY
        const Value* value = FindValue(sName);
        if (value == nullptr) {
            KxString message;
            message << "The registry value '" << sName << "' does not exist in the key \""
                    << GetCurrentPath() << "\"";
            Fail(message);
        }
        return value->type;
    KX_CATCH_STD("GetDataType()", kClass)
}

KxString TvRegStore::ReadString(const char* sName) const {
    KX_TRY
        const Value* value = FindValue(sName);
        // A missing value reads as an empty text, while ReadBinaryData fails for one through
        // GetDataType.
        if (value == nullptr) return KxString();
        if (value->type != TvRegDataType::String) InvalidType(sName);
        return KxString(value->data.c_str());
    KX_CATCH_STD("ReadString()", kClass)
}

KxVector<uint8_t> TvRegStore::ReadBinaryData(const char* sName) const {
    KX_TRY
        TvRegDataType type = GetDataType(sName);
        if (type != TvRegDataType::Binary) InvalidType(sName);
        const std::string& data = FindValue(sName)->data;
        return KxVector<uint8_t>(data.begin(), data.end());
    KX_CATCH_STD("ReadBinaryData()", kClass)
}

double TvRegStore::ReadFloat(const char* sName) const {
    KX_TRY
        KxVector<uint8_t> bytes = ReadBinaryData(sName);
        // Only an 8-byte binary value is a number. The bytes are read lowest first, so
        // WriteFloat's 1.0, stored as 00 00 00 00 00 00 F0 3F, reads back as 1.0.
        if (bytes.size() != sizeof(double)) InvalidType(sName);
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b) bits = (bits << 8) | bytes[static_cast<size_t>(b)];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    KX_CATCH_STD("ReadFloat()", kClass)
}

void TvRegStore::PutValue(const char* sName, TvRegDataType type, const void* pData,
                          uint32_t ulSize) {
    Key& key = m_keys[CurrentKey("writing a value")];
    if (HasLineBreak(sName)) {
        KxString message;
        message << "Invalid registry value name '" << sName << "'";
        Fail(message);
    }
    std::string folded = Folded(sName);
    std::string data(static_cast<const char*>(pData), ulSize);
    // The kind is 1 for texts and 3 for everything else, so writing over a value also replaces its
    // old kind.
    uint32_t kind = type == TvRegDataType::String ? kKindString : kKindBinary;
    auto found = key.index.find(folded);
    if (found != key.index.end()) {
        Value& value = key.values[found->second];
        // The file already says so.
        if (value.type == type && value.kind == kind && value.data == data) return;
        // The old value is kept so that a failed Save can put it back.
        Value old = value;
        value.type = type;
        value.kind = kind;
        value.data = std::move(data);
        try {
            Save();
        } catch (...) {
            value = std::move(old);
            throw;
        }
        return;
    }
    // A new value goes to the end of its key's list and is removed again when Save fails.
    key.index[folded] = key.values.size();
    key.values.push_back(Value{KxString(sName), type, kind, std::move(data)});
    try {
        Save();
    } catch (...) {
        key.values.pop_back();
        key.index.erase(folded);
        throw;
    }
}

void TvRegStore::WriteString(const char* sName, const char* sValue) {
    KX_TRY
        const char* text = sValue != nullptr ? sValue : "";
        PutValue(sName, TvRegDataType::String, text, static_cast<uint32_t>(std::strlen(text)));
    KX_CATCH_STD("WriteString()", kClass)
}

void TvRegStore::WriteBinaryData(const char* sName, const void* pData, uint32_t ulSize) {
    KX_TRY
        PutValue(sName, TvRegDataType::Binary, pData, ulSize);
    KX_CATCH_STD("WriteBinaryData()", kClass)
}

void TvRegStore::WriteFloat(const char* sName, double value) {
    KX_TRY
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        uint8_t bytes[8];
        // Lowest byte first, the order ReadFloat reads back, whatever the host's byte order.
        for (int b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
        PutValue(sName, TvRegDataType::Binary, bytes, sizeof bytes);
    KX_CATCH_STD("WriteFloat()", kClass)
}
