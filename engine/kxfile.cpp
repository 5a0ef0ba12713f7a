/*
 * Reads a data set's structure (.kxs) into fields, categories, user flags, relate fields and a
 * password check, and writes it back. It also keeps one index per field in numbered files (.000,
 * .001, ...), a record selection and counted locks. OpenSetup closes whatever was open, reads the
 * structure, sizes one index slot per field and opens a transaction log for writers. OpenFinish
 * then makes the record buffers and selection sets, so it must come second. Indexes are loaded
 * when first asked for, kept current by the FileMaintenance calls, and written when a transaction
 * ends or the file closes. Only one transaction may run at a time.
 */
#include "kxfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "kxascii.h"
#include "kxblob.h"
#include "kxengineexceptions.h"
#include "kxindex.h"
#include "kxini.h"
#include "kxrecord.h"
#include "kxreplace.h"
#include "kxtokenizer.h"

namespace {

// Source name passed with every exception raised by the free functions and KxFile methods here.
constexpr const char* kFile = "KxFile";
// Structure section holding the data set's own settings: title, password, categories, user flags
// and relate fields.
constexpr const char* kFileInfo = "FileInfo";

// The number n of a text that is exactly the decimal form of n (no sign, no leading zeros), or
// -1. Large enough numbers are refused rather than wrapped.
int32_t CanonicalNumber(const char* s) {
    // An empty text fails the first digit test, and a leading zero is allowed only for "0" itself:
    // "0" gives 0, "07" gives -1, "12" gives 12.
    if (*s < '0' || *s > '9' || (*s == '0' && s[1] != '\0')) return -1;
    int64_t n = 0;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return -1;
        n = n * 10 + (*s - '0');
        // Checked after every digit while n is still 64 bits wide, so n never passes ten times
        // INT32_MAX plus 9: "2147483648" gives -1 instead of a wrapped value.
        if (n > INT32_MAX) return -1;
    }
    return static_cast<int32_t>(n);
}

// The values of a run of numbered keys (Category1, Category2, ...) of a section, gathered in
// one pass over its lines: looking each up by name would take time quadratic in the number of
// keys of a damaged file.
class NumberedKeys {
public:
    // The prefix is matched without regard to case, and the rest of the key must be a canonical
    // number. For prefix "Category", the key "category3" gives 3, while "Category" alone and
    // "Category03" are skipped.
    NumberedKeys(KxIniSection& section, const char* sPrefix) {
        size_t n = strlen(sPrefix);
        for (int32_t i = 0; i < section.GetNumLines(); ++i) {
            const KxIniLine* line = section.GetLine(i);
            const char* key = line->GetKey();
            if (strlen(key) <= n || !KxAsciiEqualNoCase(key, sPrefix, n)) continue;
            int32_t number = CanonicalNumber(key + n);
            // The first line carrying a number wins; later duplicates of that number are ignored.
            if (number < 0 || m_values.count(number) != 0) continue;
            const char* value = line->GetValue();
            // A line without a value is stored as an empty string, so Find returns null only for a
            // key that is absent.
            m_values.emplace(number, KxString(value != nullptr ? value : ""));
        }
    }
    // The value; null when the key is absent.
    const KxString* Find(int32_t lNumber) const {
        auto it = m_values.find(lNumber);
        return it == m_values.end() ? nullptr : &it->second;
    }

private:
    std::map<int32_t, KxString> m_values;
};

// The section index of each field section FieldN (N from 1), gathered in one pass over the
// section names.
class FieldSections {
public:
    // Section names are read with their brackets, as in "[Field12]".
    explicit FieldSections(const KxIniFile& structure) {
        for (int32_t i = 0; i < structure.GetNumSections(); ++i) {
            const char* name = structure.GetSectionName(i);
            if (name == nullptr) continue;
            size_t length = strlen(name);
            // Eight characters is the shortest form "[FieldN]": the bracket, "Field", at least one
            // digit and the closing bracket.
            if (length < 8 || name[0] != '[' || name[length - 1] != ']') continue;
            if (!KxAsciiEqualNoCase(name + 1, "Field", 5)) continue;
            KxString digits(name + 6);
            // Keeps only the digits between "Field" and the closing bracket. For "[Field12]"
            // (length 9), name + 6 is "12]", which is cut to 2 characters, giving "12".
            digits.Truncate(static_cast<uint32_t>(length - 7));
            int32_t number = CanonicalNumber(digits);
            // Field0 and any non-canonical number are skipped, and a duplicated FieldN keeps its
            // first section.
            if (number < 1 || m_index.count(number) != 0) continue;
            m_index.emplace(number, i);
        }
    }
    // The index of section FieldN, or -1.
    int32_t Find(int32_t lNumber) const {
        auto it = m_index.find(lNumber);
        return it == m_index.end() ? -1 : it->second;
    }

private:
    std::map<int32_t, int32_t> m_index;
};

// Runs every step of a clean-up and rethrows the first failure at the end.
class FirstFailure {
public:
    // Each step's exception is swallowed, so later steps still run; only the first failure is
    // kept.
    template <typename F> void Run(F&& step) {
        try {
            step();
        } catch (...) {
            if (!m_failure) m_failure = std::current_exception();
        }
    }
    // Does nothing when every step succeeded.
    void Rethrow() {
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    std::exception_ptr m_failure;
};

void DeleteIfExists(const char* sFileName) {
    if (KxIOInterface::Exists(sFileName)) KxIOInterface::Delete(sFileName);
}

KxString WithExtension(const char* sFileName, const char* sExtension) {
    KxFileName name(sFileName);
    name.SetExtension(sExtension);
    return KxString(name.GetFullPath());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scrambling

void KxScramble(void* pBuffer, int32_t lLength, const char* sKey) {
    // An empty key is refused as well, since the byte step divides by the key length. A length of
    // 0 leaves the buffer untouched.
    KX_TRY
        if (pBuffer == nullptr || sKey == nullptr || *sKey == '\0' || lLength < 0)
            KxGenerateException("Invalid (null) parameter", kFile);
        auto* b = static_cast<unsigned char*>(pBuffer);
        int32_t m = static_cast<int32_t>(strlen(sKey));
        for (int32_t j = 0; j < lLength; ++j)
            b[j] = static_cast<unsigned char>(sKey[j % m] - b[j] - 1);
        // Pass d swaps bytes p and p + d for p = 0, d + 1, 2(d + 1), and so on. The pairs are
        // disjoint, so each pass is its own inverse. With key length 3 and 5 bytes, pass 1 swaps
        // (0,1) and (2,3), and pass 2 swaps only (0,2).
        for (int32_t d = 1; d < m; ++d)
            for (int32_t p = 0; p < lLength - d; p += d + 1) std::swap(b[p], b[p + d]);
    KX_CATCH("KxScramble()", kFile)
}

void KxUnscramble(void* pBuffer, int32_t lLength, const char* sKey) {
    KX_TRY
        if (pBuffer == nullptr || sKey == nullptr || *sKey == '\0' || lLength < 0)
            KxGenerateException("Invalid (null) parameter", kFile);
        auto* b = static_cast<unsigned char*>(pBuffer);
        int32_t m = static_cast<int32_t>(strlen(sKey));
        // The passes overlap one another, so they are undone in reverse order, from the largest d
        // down to 1, before the byte map is reversed.
        for (int32_t d = m - 1; d >= 1; --d)
            for (int32_t p = 0; p < lLength - d; p += d + 1) std::swap(b[p], b[p + d]);
        for (int32_t j = 0; j < lLength; ++j)
            b[j] = static_cast<unsigned char>(sKey[j % m] - b[j] - 1);
    KX_CATCH("KxUnscramble()", kFile)
}

// ---------------------------------------------------------------------------------------------
// KxTransactionLog

KxTransactionLog::KxTransactionLog(const char* sDataFileName) {
    // The log sits beside the data file with the .klg extension.
    KX_TRY
        m_fileName = WithExtension(sDataFileName, ".klg");
        // An existing log is left as it is; only a missing one is created empty.
        if (!KxIOInterface::Exists(m_fileName)) KxIOInterface::Create(m_fileName);
    KX_CATCH("Constructor", "KxTransactionLog")
}

// ---------------------------------------------------------------------------------------------
// KxFile: construction, closing

KxFile::KxFile() = default;

// A destructor must not throw, so any failure of Close is dropped here.
KxFile::~KxFile() {
    try {
        Close();
    } catch (...) {
    }
    // Released here too, so the log goes even when Close stopped with an exception before
    // releasing it.
    m_transactionLog.reset();
}

// Frees the loaded indexes but keeps one null slot per field, so GetIndex can load them again on
// demand.
void KxFile::ClearIndexes() {
    for (KxIndex*& index : m_indexes) {
        delete index;
        index = nullptr;
    }
}

void KxFile::DestroyRecords() {
    delete m_currentRecord;
    m_currentRecord = nullptr;
    delete m_secondRecord;
    m_secondRecord = nullptr;
}

// Ends any open transaction, which saves indexes and gives back its lock, then saves the changes
// made outside one. It then resets every member, closes the blob file and releases the log. The
// first failure is rethrown only after all of this, so the file is closed even when the caller
// sees an error.
void KxFile::Close() {
    KX_TRY
        FirstFailure failure;
        if (m_transaction != nullptr) failure.Run([&] { EndTransaction(m_transaction); });
        // A failed EndTransaction must not leave the transaction behind.
        delete m_transaction;
        m_transaction = nullptr;
        // Changes made outside a transaction are written now.
        failure.Run([&] { SaveIndexes(); });
        // The index objects are freed first, then the slot list is emptied; OpenSetup sizes it
        // again for the next structure.
        ClearIndexes();
        m_indexes.clear();
        m_fields.clear();
        m_userFlagTypes.clear();
        m_userFlagBits.clear();
        m_categories.clear();
        m_relateFields.clear();
        m_selectionPosition = 0;
        m_selectionCount = 0;
        m_reserved = 0;
        m_inputLayoutNumber = 0;
        m_relateFieldCount = 0;
        m_primaryKeyFields = 0;
        m_exclusiveLocks = 0;
        m_sharedLocks = 0;
        m_writeTransaction = false;
        m_fileName = KxFileName();
        m_inputLayout.Clear();
        m_title.Clear();
        m_information.Clear();
        m_password.Clear();
        DestroyRecords();
        if (m_blobFile != nullptr) {
            // The blob file is deleted whether or not its Close failed.
            failure.Run([&] { m_blobFile->Close(); });
            delete m_blobFile;
            m_blobFile = nullptr;
        }
        m_transactionLog.reset();
        failure.Rethrow();
    KX_CATCH_STD("Close()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Opening

void KxFile::OpenSetup(const char* sFileName, uint32_t ulMode, const char* sPassword,
                       const char* sAlternate, KxIniFile* pStructure) {
    // Close runs first, so a second Open on the same object saves and frees everything the
    // previous data set held.
    KX_TRY
        if (sFileName == nullptr || *sFileName == '\0')
            KxGenerateException("Invalid parameter (null) in Open", kFile);
        // Close writes what the loaded indexes hold before they are cleared.
        Close();
        m_fileName = KxFileName(sFileName);
        // Kept only for the comparison in ReadStructure, which clears it when the structure stores
        // no password.
        m_password = sPassword;
        m_categories.clear();
        DestroyRecords();

        // A structure object passed in takes precedence. A non-empty alternate path is used only
        // when none is passed. Otherwise ReadStructure finds the .kxs beside the data file.
        if (pStructure != nullptr || sAlternate == nullptr || *sAlternate == '\0') {
            ReadStructure(pStructure);
        } else {
            if (!KxIOInterface::Exists(sAlternate))
                KxGenerateFileException("Alternate .KXS file \"%s\" not found", kFile,
                                        m_fileName.GetFullPath(), sAlternate);
            // The alternate structure lives only for the ReadStructure call.
            KxIniFile alternate(sAlternate);
            ReadStructure(&alternate);
        }

        m_indexes.clear();
        // One null slot per field; an index is always stored at the number of the field it belongs
        // to.
        m_indexes.resize(m_fields.size(), nullptr);
        m_forWriting = (ulMode & kxIOWrite) != 0;
        // Truncation deletes the index file of every field of the new structure.
        if ((ulMode & kxIOTruncate) != 0)
            for (uint16_t i = 0; i < GetFieldCount(); ++i) DeleteIfExists(GetIndexFileName(i));
        // Only a writer gets a transaction log; GetTransactionLog fails for a reader.
        if ((ulMode & kxIOWrite) != 0)
            m_transactionLog = std::make_unique<KxTransactionLog>(m_fileName.GetFullPath());
    KX_CATCH_STD("OpenSetup()", kFile)
}

// Must follow OpenSetup, which fills m_fields from the structure.
void KxFile::OpenFinish() {
    KX_TRY
        for (KxField* field : m_fields)
            if (field->GetOwnerFile() == nullptr) field->SetOwnerFile(this, m_formatLibrary);
        DestroyRecords();
        // Two record buffers: the current record and a second one.
        m_currentRecord = GetNewRecord();
        m_secondRecord = GetNewRecord();
        int32_t count = GetNumberOfRecords();
        // Before anything is sized by the count: a small damaged file may claim any number.
        if (count > m_recordLimit)
            KxGenerateFileException("The data set \"%s\" holds %d records; at most %d can be read.",
                                    kFile, m_fileName.GetFullPath(), m_fileName.GetFullPath(),
                                    static_cast<int>(count), static_cast<int>(m_recordLimit));
        // For an empty data set (count 0) both sets are sized to zero and no record is visited.
        m_selection.Reset(count, false);
        m_selection.AllRecords();
        m_systemSet.Reset(count, true);
        m_selectionPosition = 0;
        m_selectionCount = 0;
        if (count > 0) GotoFirstRecord();
    KX_CATCH("OpenFinish()", kFile)
}

void KxFile::OpenBlobFile(const char* sFileName, uint32_t ulMode) {
    KX_TRY
        if (m_blobFile != nullptr) {
            // The old blob file is detached before its Close. If Close throws, m_blobFile is
            // already null, the unique_ptr frees the old object, and no new file is opened.
            KxBlobFile* old = m_blobFile;
            m_blobFile = nullptr;
            std::unique_ptr<KxBlobFile> owned(old);
            old->Close();
        }
        // If the constructor throws, m_blobFile stays null.
        m_blobFile = new KxBlobFile(sFileName, ulMode);
    KX_CATCH_STD("OpenBlobFile()", kFile)
}

void KxFile::PerformExternalUpdates() {
    KX_TRY
        if (m_blobFile != nullptr) m_blobFile->ClearDelayedFree();
    KX_CATCH("PerformExternalUpdates()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Structure file

std::unique_ptr<KxIniFile> KxFile::GetIniFile(const char* sFileName) {
    // The structure is searched as the data file name with the .kxs extension, then as the name
    // "default" with that extension in the same folder. If neither exists, an exception is raised.
    KX_TRY
        if (sFileName == nullptr)
            KxGenerateException("Invalid parameter (null) in GetIniFile", kFile);
        KxFileName name(sFileName);
        name.SetExtension(".kxs");
        KxString path(name.GetFullPath());
        if (!KxIOInterface::Exists(path)) {
            name.SetFileName("default");
            path = name.GetFullPath();
            if (!KxIOInterface::Exists(path))
                KxGenerateFileException("Unable to open .KXS for %s", kFile, sFileName, sFileName);
        }
        return std::make_unique<KxIniFile>(path.GetCString());
    KX_CATCH_STD("GetIniFile()", kFile)
}

// Walks Field1, Field2 and so on, and stops at the first missing number. The name comparison here
// is case sensitive. lPosition is zero based, so a match in [Field3] gives 2, and it is left
// untouched when nothing matches.
KxIniSection* KxFile::FindFieldByName(KxIniFile& structure, const char* sFieldName,
                                      int32_t& lPosition) {
    KX_TRY
        if (sFieldName == nullptr) return nullptr;
        FieldSections sections(structure);
        for (int32_t n = 1;; ++n) {
            int32_t index = sections.Find(n);
            if (index < 0) return nullptr;
            KxIniSection* section = structure.GetSection(index);
            if (strcmp(section->GetString("FieldName", ""), sFieldName) == 0) {
                lPosition = n - 1;
                return section;
            }
        }
    KX_CATCH_STD("FindFieldByName()", kFile)
}

void KxFile::ReadStructure(KxIniFile* pStructure) {
    KX_TRY
        std::unique_ptr<KxIniFile> owned;
        // With no structure given, the .kxs is loaded from disk and owned only for this call.
        if (pStructure == nullptr) {
            owned = GetIniFile(m_fileName.GetFullPath());
            pStructure = owned.get();
        }
        KxIniSection& info = *pStructure->GetSection(kFileInfo);

        // A missing Title defaults to the data file's full path; WriteBaseStructure relies on that
        // default to leave it unstored.
        m_title = info.GetString("Title", m_fileName.GetFullPath());
        m_information = info.GetString("Information", "");
        m_inputLayout = info.GetString("InputLayout", "");
        m_inputLayoutNumber = static_cast<uint16_t>(info.GetInt("InputLayoutNumber", 0));
        m_primaryKeyFields = static_cast<uint16_t>(info.GetInt("PrimaryKeyFields", 0));
        int32_t relateCount = info.GetInt("Number of Relate Fields", 0);
        // Checked before the value is narrowed to 16 bits, because it also bounds the loop below.
        if (relateCount < 0 || relateCount > UINT16_MAX)
            KxGenerateException("Number of Relate Fields (value=%d) is out of range [0..%d]", kFile,
                                static_cast<int>(relateCount), static_cast<int>(UINT16_MAX));
        m_relateFieldCount = static_cast<uint16_t>(relateCount);
        m_relateFields.clear();
        {
            // Relate fields are numbered from 0 (Relate Field0, Relate Field1, ...). A missing one
            // becomes an empty string, so the list always holds exactly the stated number of
            // entries.
            NumberedKeys relate(info, "Relate Field");
            for (int32_t n = 0; n < relateCount; ++n) {
                const KxString* value = relate.Find(n);
                m_relateFields.push_back(value != nullptr ? *value : KxString());
            }
        }

        // The stored password is a string of capital hex digits, two per byte, as written by
        // SetBinaryString in WriteBaseStructure.
        KxString stored(info.GetString("Password", ""));
        if (!stored.IsEmpty()) {
            int32_t digits = stored.GetLength();
            if (digits % 2 != 0) KxGenerateException("Invalid binary string", kFile);
            // One byte longer than the decoded data and zero filled, so the unscrambled bytes end
            // as a C string for strcmp. For example, "4142" decodes into 2 bytes plus the
            // terminator.
            KxResizableChunk bytes(digits / 2 + 1, '\0');
            auto* b = bytes.AsPtrAtOffset<unsigned char>(0);
            for (int32_t i = 0; i < digits; i += 2) {
                int high = KxCapitalHexValue(stored.GetCharAt(i));
                int low = KxCapitalHexValue(stored.GetCharAt(i + 1));
                // A negative value marks a character that is not a capital hex digit.
                if (high < 0 || low < 0) KxGenerateException("Invalid binary string", kFile);
                b[i / 2] = static_cast<unsigned char>(high << 4 | low);
            }
            KxUnscramble(b, digits / 2, kxStructurePasswordKey);
            if (strcmp(reinterpret_cast<const char*>(b), m_password.GetCString()) != 0)
                KxGenerateFileException("Invalid password", kFile, m_fileName.GetFullPath());
        } else {
            // Records of a data set without a stored password are plain; a password given to
            // Open must not scramble them.
            m_password.Clear();
        }

        {
            // Categories are numbered from 1 and end at the first missing or empty one: with
            // Category1, Category2 and Category4, only two are loaded.
            NumberedKeys categories(info, "Category");
            for (int32_t n = 1;; ++n) {
                const KxString* value = categories.Find(n);
                if (value == nullptr || value->IsEmpty()) break;
                m_categories.push_back(*value);
            }
        }

        // User flags come before fields because every field is read against m_userFlagTypes.
        ReadUserFlags(info);
        ReadFields(*pStructure);
    KX_CATCH_STD("ReadStructure()", kFile)
}

// Each UserFlagN (N from 1 to UserFlagCount) holds four ';' separated tokens: a name, a quoted
// description, a value and a bit count. User flags are packed from bit 0, each value shifted by
// the bits taken before it. With flags of 2 and 3 bits, the shifts are 0 and then 2, and the next
// would be 5.
void KxFile::ReadUserFlags(KxIniSection& info) {
    KX_TRY
        m_userFlagTypes.clear();
        m_userFlagBits.clear();
        int32_t count = info.GetInt("UserFlagCount", 0);
        NumberedKeys definitions(info, "UserFlag");
        int64_t bit = 0;
        for (int32_t n = 1; n <= count; ++n) {
            // The running bit count is 64 bits wide, so large bit counts from a damaged file
            // cannot wrap it before this test.
            if (bit > 31)
                KxGenerateFileException("Too many unknown flags", kFile, m_fileName.GetFullPath());
            const KxString* found = definitions.Find(n);
            KxString value(found != nullptr ? found->GetCString() : "");
            KxStringTokenizer tokens(value, ";", "\"");
            // A missing UserFlagN reads as an empty value, fails this test and stops the read.
            if (tokens.GetRemainingTokenCount() != 4)
                KxGenerateException("Bad UserFlag string \"%s\"", kFile, value.GetCString());
            KxString name(tokens.GetNextToken());
            KxString description(tokens.GetNextToken());
            // strtoul yields 0 for text that is not a number.
            uint32_t flagValue = static_cast<uint32_t>(strtoul(tokens.GetNextToken(), nullptr, 10));
            uint32_t bits = static_cast<uint32_t>(strtoul(tokens.GetNextToken(), nullptr, 10));
            // A flag named like an engine flag is skipped and takes no bits.
            if (KxFlagType::FindEngineFlagType(name) != nullptr) continue;
            auto flag = std::make_unique<KxFlagType>(
                name, description, flagValue << static_cast<uint32_t>(bit), false);
            // Stored before release, so a failing push_back still leaves the flag to the
            // unique_ptr.
            m_userFlagTypes.push_back(flag.get());
            flag.release();
            // Parallel to m_userFlagTypes; WriteBaseStructure reads the bit counts back from it.
            m_userFlagBits.push_back(bits);
            bit += bits;
        }
    KX_CATCH_STD("ReadUserFlags()", kFile)
}

void KxFile::ReadFields(KxIniFile& structure) {
    KX_TRY
        m_fields.clear();
        FieldSections sections(structure);
        // FieldName -> first section position, built when the first mapped field needs it.
        std::unique_ptr<std::map<KxString, int32_t>> names;
        // Section position -> position of the section whose layout it takes (-1 while followed).
        std::map<int32_t, int32_t> layoutOf;
        // Field sections are read from Field1 until the first gap; section n becomes field n - 1.
        for (int32_t n = 1;; ++n) {
            int32_t index = sections.Find(n);
            if (index < 0) break;
            // Tested after section n is found, so exactly kxMaxFields sections are accepted.
            if (n > kxMaxFields)
                KxGenerateFileException("Too many field sections (more than %d)", kFile,
                                        m_fileName.GetFullPath(), static_cast<int>(kxMaxFields));
            KxIniSection& section = *structure.GetSection(index);
            // Owned by the unique_ptr until it is stored, so a failing Read frees it.
            std::unique_ptr<KxField> field(GetNewField());
            uint16_t number = static_cast<uint16_t>(n - 1);
            if (section.FindKey("MappedTo") >= 0) {
                if (!names) {
                    // Maps FieldName to its zero-based position over all field sections, and is
                    // built once per read. A duplicated name keeps its first position.
                    names = std::make_unique<std::map<KxString, int32_t>>();
                    for (int32_t k = 1;; ++k) {
                        int32_t i = sections.Find(k);
                        if (i < 0) break;
                        KxString fieldName(structure.GetSection(i)->GetString("FieldName", ""));
                        names->emplace(fieldName, k - 1);
                    }
                }
                // A mapped section holds no layout of its own, so a field mapped onto a mapped
                // field takes the layout that one takes in turn. Layouts found are remembered,
                // so each chain is followed once however long; one that comes back on itself
                // would leave a field without type, length or place and is refused.
                std::vector<int32_t> chain{number};
                // Marked as in progress (-1), so a chain that leads back to this field is
                // detected. Mapping Field1 onto its own name finds -1 at once.
                layoutOf[number] = -1;
                KxIniSection* current = &section;
                int32_t layout = -1;
                while (layout < 0) {
                    auto target = names->find(KxString(current->GetString("MappedTo", "")));
                    if (target == names->end())
                        KxGenerateException("Field%d is mapped to a non-existent field.", kFile,
                                            static_cast<int>(number));
                    int32_t position = target->second;
                    auto known = layoutOf.find(position);
                    if (known != layoutOf.end()) {
                        if (known->second < 0)
                            KxGenerateException("Field%d is mapped in a circle of mapped fields.",
                                                kFile, static_cast<int>(number));
                        layout = known->second;
                        break;
                    }
                    // The target section exists, because every position in names came from a
                    // section found in sections.
                    current = structure.GetSection(sections.Find(position + 1));
                    if (current->FindKey("MappedTo") < 0) {
                        layout = position;
                    } else {
                        layoutOf[position] = -1;
                        chain.push_back(position);
                    }
                }
                // Every section on the chain records the final layout. For Field1 mapped to
                // Field2, which is mapped to plain Field3, positions 0 and 1 both get 2.
                for (int32_t position : chain) layoutOf[position] = layout;
                KxIniSection& layoutSection = *structure.GetSection(sections.Find(layout + 1));
                // The field takes type, length and place from the layout section under that
                // section's number; ReadMappedField is then given the field's own number and
                // section.
                field->Read(static_cast<uint16_t>(layout), layoutSection, &m_userFlagTypes);
                field->ReadMappedField(number, section);
            } else {
                field->Read(number, section, &m_userFlagTypes);
            }
            // Stored before release, so a failing push_back still frees the field.
            m_fields.push_back(field.get());
            field.release();
        }
    KX_CATCH_STD("ReadFields()", kFile)
}

// With no structure given, the .kxs beside the data file is deleted and built again from scratch.
// pFields, when given, replaces the file's own field list.
void KxFile::WriteStructure(KxIniFile* pStructure, const KxPointerVector<KxField>* pFields) {
    KX_TRY
        std::unique_ptr<KxIniFile> owned;
        if (pStructure == nullptr) {
            KxString path(WithExtension(m_fileName.GetFullPath(), ".kxs"));
            DeleteIfExists(path);
            owned = std::make_unique<KxIniFile>(path.GetCString(), false, true);
            pStructure = owned.get();
        }
        WriteBaseStructure(*pStructure, pFields != nullptr ? *pFields : m_fields);
        WriteDriverStructure(*pStructure);
        // Written to disk only when the structure has a file name; otherwise the caller keeps the
        // filled-in object.
        if (*pStructure->GetFileName() != '\0') pStructure->Write();
    KX_CATCH_STD("WriteStructure()", kFile)
}

void KxFile::WriteBaseStructure(KxIniFile& structure, const KxPointerVector<KxField>& fields) {
    KX_TRY
        KxIniSection& info = *structure.GetSection(kFileInfo);
        // Only the name and extension are stored, not the folder.
        info.SetString("FileName", m_fileName.GetNameWithExtension());
        // An absent Title reads as the data file's name; that default is not stored, so that the
        // structure file stays valid when the data set moves.
        info.SetString("Title", m_title == m_fileName.GetFullPath() ? "" : m_title.GetCString());
        info.SetString("Information", m_information);
        info.SetString("InputLayout", m_inputLayout);
        info.SetInt("InputLayoutNumber", m_inputLayoutNumber);
        info.SetInt("PrimaryKeyFields", m_primaryKeyFields);
        // Written back as they were read, so that a rewrite keeps them.
        if (m_relateFields.GetCount() > 0) {
            info.SetInt("Number of Relate Fields", m_relateFields.GetCount());
            for (int32_t i = 0; i < m_relateFields.GetCount(); ++i) {
                KxString key;
                key.printf("Relate Field%d", static_cast<int>(i));
                info.SetString(key, m_relateFields[static_cast<size_t>(i)]);
            }
        }
        // The password is scrambled with the same key that ReadStructure uses to unscramble it.
        // SetBinaryString stores the bytes as hex text.
        if (!m_password.IsEmpty()) {
            int32_t n = m_password.GetLength();
            KxResizableChunk bytes(n + 1, '\0');
            memcpy(bytes.GetData(), m_password.GetCString(), static_cast<size_t>(n));
            KxScramble(bytes.GetData(), n, kxStructurePasswordKey);
            info.SetBinaryString("Password", bytes.GetData(), static_cast<uint16_t>(n));
        } else {
            info.SetString("Password", "");
        }
        for (int32_t i = 0; i < m_categories.GetCount(); ++i) {
            KxString key;
            // Categories are numbered from 1, as ReadStructure expects.
            key.printf("Category%d", static_cast<int>(i + 1));
            info.SetString(key, m_categories[static_cast<size_t>(i)]);
        }

        // Set to zero first and to the final number of UserFlag entries once they are all written.
        info.SetInt("UserFlagCount", 0);
        int16_t written = 0;
        // UserFlag keys are numbered from 1 in writing order. The value is name;"description";mask
        // shifted down by position;bits. A position of 32 or more writes 0, because a shift that
        // wide is undefined.
        auto writeFlag = [&](const KxFlagType& flag, uint32_t position, uint32_t bits) {
            ++written;
            KxString key, value;
            key.printf("UserFlag%hd", written);
            value.printf("%s;\"%s\";%u;%u", flag.GetName(), flag.GetDescription(),
                         position < 32 ? flag.GetMask() >> position : 0u, bits);
            info.SetString(key, value);
        };
        // Counts the significant bits: 0b101 gives 3.
        auto bitLength = [](uint32_t v) {
            uint32_t n = 0;
            for (; v != 0; v >>= 1) ++n;
            return n;
        };
        // Non-system engine flags are written first, at their own shift. ReadUserFlags skips these
        // names again, so they never take user bits.
        for (const KxFlagType* flag : KxFlagType::GetEngineFlagTypes())
            if (!flag->GetIsSystemFlag())
                writeFlag(*flag, flag->GetShift(), bitLength(flag->GetMask() >> flag->GetShift()));
        // User flags are laid out again from bit 0. A flag with no recorded bit count takes the
        // width of its mask: mask 0x30 at shift 4 gives 0x3, so 2 bits.
        uint32_t position = 0;
        for (size_t i = 0; i < m_userFlagTypes.size(); ++i) {
            const KxFlagType& flag = *m_userFlagTypes[i];
            uint32_t bits = i < m_userFlagBits.size()
                                ? m_userFlagBits[i]
                                : bitLength(flag.GetMask() >> flag.GetShift());
            writeFlag(flag, position, bits);
            position += bits;
        }
        info.SetInt("UserFlagCount", written);

        // Sections are named by position from 1, so field i is written to [Field(i+1)].
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
            KxString name;
            name.printf("Field%d", static_cast<int>(i + 1));
            fields[static_cast<size_t>(i)]->Write(*structure.GetSection(name), &m_userFlagTypes);
        }
    KX_CATCH_STD("WriteBaseStructure()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Fields and categories

KxField& KxFile::FieldGetInfo(uint16_t uwFieldIndex) {
    KX_TRY
        return *m_fields.At(uwFieldIndex);
    KX_CATCH("FieldGetInfo()", kFile)
}

const KxField& KxFile::FieldGetInfo(uint16_t uwFieldIndex) const {
    KX_TRY
        return *m_fields.At(uwFieldIndex);
    KX_CATCH("FieldGetInfo()", kFile)
}

KxField& KxFile::FieldGetInfo(const char* sFieldName) {
    KX_TRY
        return *m_fields.At(GetFieldNumber(sFieldName));
    KX_CATCH("FieldGetInfo()", kFile)
}

// Matched without regard to case, and the first match wins.
uint16_t KxFile::GetFieldNumber(const char* sFieldName) const {
    KX_TRY
        if (sFieldName == nullptr)
            KxGenerateException("Invalid parameter (null) in GetFieldNumber", kFile);
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (KxAsciiEqualNoCase(m_fields[i]->GetName(), sFieldName))
                return static_cast<uint16_t>(i);
        KxString message;
        message << "Field \"" << sFieldName << "\" not found in " << m_fileName.GetFullPath();
        // A distinct exception type lets callers tell an unknown name apart from other failures.
        throw KxFieldNotFoundException(message, kFile);
    KX_CATCH("GetFieldNumber()", kFile)
}

// ReadFields creates every field through this call.
KxField* KxFile::GetNewField() const { return new KxField(); }

void KxFile::AddCategory(const char* sName) {
    KX_TRY
        m_categories.push_back(KxString(sName));
    KX_CATCH_STD("AddCategory()", kFile)
}

const char* KxFile::GetCategory(int16_t wIndex) const {
    KX_TRY
        return m_categories.At(wIndex).GetCString();
    KX_CATCH("GetCategory()", kFile)
}

void KxFile::RemoveCategory(int16_t wIndex) {
    KX_TRY
        m_categories.RemoveAt(wIndex);
    KX_CATCH("RemoveCategory()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Records and navigation

int32_t KxFile::GotoFirstRecord() {
    // Record numbers start at 1, and GetNextInSet returns 0 when no member follows. An empty
    // selection therefore returns 0 with the position left at 0.
    KX_TRY
        m_selectionPosition = 0;
        int32_t first = m_selection.GetNextInSet(0);
        if (first == 0) return 0;
        GotoRecord(first);
        // The selection position is 1 based.
        m_selectionPosition = 1;
        m_selectionCount = m_selection.GetCount();
        return first;
    KX_CATCH("GotoFirstRecord()", kFile)
}

void KxFile::Refresh() {
    KX_TRY
        int32_t count = GetNumberOfRecords();
        // The selection size is compared with the record count on disk; only a change of size
        // resets both sets to all records.
        if (count != m_selection.GetSize()) {
            m_selection.Reset(count, true);
            m_systemSet.Reset(count, true);
            m_selectionPosition = 0;
            // The data set changed behind this file's back: its loaded indexes describe other
            // records, and are read again when next needed.
            ClearIndexes();
        }
        m_selectionCount = m_selection.GetCount();
        if (count > 0) GotoFirstRecord();
    KX_CATCH("Refresh()", kFile)
}

int32_t KxFile::DataInsert(int32_t lRecord, KxFileRecord& record) {
    KX_TRY
        return DataAppend(record);
    KX_CATCH("DataInsert()", kFile)
}

// Compares the first min(PrimaryKeyFields, field count) fields as text. It scans from record 1,
// returns the first match, and returns 0 when none matches.
int32_t KxFile::GetRecordNumberByKey(const KxFileRecord& record) {
    KX_TRY
        if (m_primaryKeyFields == 0)
            KxGenerateException("No primary key defined for this file", kFile);
        uint16_t keys = std::min<uint16_t>(m_primaryKeyFields, GetFieldCount());
        auto keyText = [](const KxRecord& from, uint16_t f) {
            // Field length plus one for the terminator, with a negative length taken as 0: a
            // 10-character field gets 11 bytes.
            uint32_t length =
                static_cast<uint32_t>(std::max<int16_t>(from.GetFieldLength(f), 0)) + 1;
            KxResizableChunk buffer(static_cast<int32_t>(length), '\0');
            from.GetAlpha(f, buffer.AsPtrAtOffset<char>(0), length, true);
            return KxString(buffer.AsPtrAtOffset<char>(0));
        };
        KxVector<KxString> wanted;
        for (uint16_t f = 0; f < keys; ++f) wanted.push_back(keyText(record, f));

        // The scan reads into a buffer of its own, so the current record's contents stay as
        // they are; the file is put back on the record that was current.
        std::unique_ptr<KxFileRecord> scratch(GetNewRecord());
        int32_t current = GetCurrentRecordNumber();
        int32_t count = GetNumberOfRecords();
        int32_t found = 0;
        for (int32_t r = 1; r <= count && found == 0; ++r) {
            GotoRecord(r, scratch.get());
            bool same = true;
            for (uint16_t f = 0; f < keys && same; ++f) same = keyText(*scratch, f) == wanted[f];
            if (same) found = r;
        }
        // Skipped when there was no current record (0) or when it lies beyond the count.
        if (current > 0 && current <= count) GotoRecord(current, scratch.get());
        return found;
    KX_CATCH_STD("GetRecordNumberByKey()", kFile)
}

bool KxFile::GotoRecordByPrimaryKeys(const KxFileRecord& record) {
    KX_TRY
        int32_t found = GetRecordNumberByKey(record);
        if (found == 0) return false;
        GotoRecord(found);
        return true;
    KX_CATCH("GotoRecordByPrimaryKeys()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Operations a driver may lack

void KxFile::Create(const char* sFileName, const KxPointerVector<KxField>& fields,
                    uint16_t uwPrimaryKeyFields, bool withEmptyIndexes) {
    KX_TRY
        KxGenerateException("This driver can not create a new file.", kFile);
    KX_CATCH("Create()", kFile)
}

void KxFile::Empty() {
    // This class cannot empty a data set.
    KX_TRY
        KxGenerateException("Empty function not supported", kFile);
    KX_CATCH("Empty()", kFile)
}

// Moves, under the new name, each of the data, structure, blob and log files that exists. Rename
// takes the new name first and the old name second.
void KxFile::Rename(const char* sNewName) {
    KX_TRY
        if (!m_password.IsEmpty())
            KxGenerateException("KxFile's Rename can not handle passwords", kFile);
        if (sNewName == nullptr) KxGenerateException("Invalid parameter (null) in Rename", kFile);
        KxString oldName(m_fileName.GetFullPath());
        const char* extensions[] = {GetDefaultExtension(), ".kxs", ".kxb", ".klg"};
        for (const char* extension : extensions) {
            KxString from(WithExtension(oldName, extension));
            if (KxIOInterface::Exists(from))
                KxIOInterface::Rename(WithExtension(sNewName, extension), from);
        }
    KX_CATCH("Rename()", kFile)
}

void KxFile::KxEncrypt(const char* sPassword) {}

void KxFile::KxDecrypt(const char* sPassword) {}

KxTransaction* KxFile::StartTransaction() {
    KX_TRY
        KxGenerateException("New transactions require the ability to create a log file", kFile);
    KX_CATCH("StartTransaction()", kFile)
}

// Without data, only the structure is deleted; without structure, the .kxs is kept.
void KxFile::DeleteFile(const char* sFileName, bool structure, bool data) {
    KX_TRY
        if (sFileName == nullptr)
            KxGenerateException("Invalid parameter (null) in DeleteFile", kFile);
        KxString structureName(WithExtension(sFileName, ".kxs"));
        if (data) {
            int32_t indexFiles = kxDefaultIndexFileCount;
            if (KxIOInterface::Exists(structureName)) {
                KxIniFile ini(structureName);
                // The number of index files to delete comes from NumberOfFields in the structure,
                // falling back to kxDefaultIndexFileCount.
                indexFiles = ini.GetSection(kFileInfo)->GetInt("NumberOfFields", 0);
            }
            // Index extensions have three digits.
            indexFiles = std::clamp<int32_t>(indexFiles, 0, 1000);
            for (int32_t i = 0; i < indexFiles; ++i) {
                char extension[16];
                snprintf(extension, sizeof extension, ".%03d", static_cast<int>(i));
                DeleteIfExists(WithExtension(sFileName, extension));
            }
            DeleteIfExists(WithExtension(sFileName, GetDefaultExtension()));
            DeleteIfExists(WithExtension(sFileName, ".kxb"));
            DeleteIfExists(WithExtension(sFileName, ".klg"));
        }
        // Deleted last, after its field count has been read.
        if (structure) DeleteIfExists(structureName);
    KX_CATCH_STD("DeleteFile()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Indexes

uint32_t KxFile::CreatedFileMode() const {
    // New index files get the file mode that KxFileReplacement reports for the data file.
    return KxFileReplacement::ModeFor(m_fileName.GetFullPath());
}

KxString KxFile::GetIndexFileName(uint16_t uwFieldIndex) const {
    char extension[16];
    // %03u pads to three digits: field 7 gives ".007", while field 1234 gives ".1234". Sixteen
    // bytes hold even the largest 16-bit number.
    snprintf(extension, sizeof extension, ".%03u", static_cast<unsigned>(uwFieldIndex));
    return WithExtension(m_fileName.GetFullPath(), extension);
}

bool KxFile::IndexFileExists(uint16_t uwFieldIndex) const {
    KX_TRY
        return KxIOInterface::Exists(GetIndexFileName(uwFieldIndex));
    KX_CATCH("IndexFileExists()", kFile)
}

// Writes an empty index file for each indexed field that is not mapped, named by its position. The
// files are named from sFileName, or from the open data file when it is null.
void KxFile::BuildEmptyIndexes(const char* sFileName, const KxPointerVector<KxField>* pFields) {
    KX_TRY
        const KxPointerVector<KxField>& fields = pFields != nullptr ? *pFields : m_fields;
        KxString dataName(sFileName != nullptr ? KxString(sFileName)
                                               : KxString(m_fileName.GetFullPath()));
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
            const KxField& field = *fields[static_cast<size_t>(i)];
            if (field.GetIndexCount() <= 0 || field.IsMapped()) continue;
            char extension[16];
            snprintf(extension, sizeof extension, ".%03d", static_cast<int>(i));
            KxIndex(field.GetType(), field.GetLength(), 0)
                .WriteFile(WithExtension(dataName, extension),
                           KxFileReplacement::ModeFor(dataName));
        }
    KX_CATCH_STD("BuildEmptyIndexes()", kFile)
}

// Follows MappedTo names to the field that holds the index. For A mapped to B, and B mapped to
// plain C, the result is C.
uint16_t KxFile::IndexedFieldNumber(uint16_t uwFieldIndex) const {
    KX_TRY
        uint16_t number = uwFieldIndex;
        // A chain of mapped fields ends within the field count, or it is a loop.
        for (int32_t steps = 0; m_fields.At(number)->IsMapped(); ++steps) {
            if (steps >= m_fields.GetCount())
                KxGenerateException("Index for field %hd of file \"%s\" does not exist", kFile,
                                    static_cast<short>(uwFieldIndex), m_fileName.GetFullPath());
            // GetFieldNumber throws when the mapped name matches no field.
            number = GetFieldNumber(m_fields.At(number)->GetMappedFieldName());
        }
        return number;
    KX_CATCH("IndexedFieldNumber()", kFile)
}

// The index is built from the records, written to its file, and stored in its slot only after the
// write succeeds; a failed write lets the unique_ptr free it.
void KxFile::AddIndex(uint16_t uwFieldIndex) {
    KX_TRY
        uint16_t number = IndexedFieldNumber(uwFieldIndex);
        if (m_indexes.At(number) != nullptr) KxGenerateException("Index already exists", kFile);
        auto index = std::make_unique<KxIndex>(*this, number, m_progress);
        index->WriteFile(GetIndexFileName(number), CreatedFileMode());
        m_indexes[number] = index.release();
    KX_CATCH_STD("AddIndex()", kFile)
}

// Loads the index on first use. A reader reads the file or builds the index in memory. A writer
// reads the existing file, or builds a new index and writes it through AddIndex.
KxIndex* KxFile::GetIndex(uint16_t uwFieldIndex) {
    KX_TRY
        uint16_t number = IndexedFieldNumber(uwFieldIndex);
        const KxField* field = m_fields.At(number);
        KxIndex* index = m_indexes.At(number);
        if (index == nullptr) {
            if (field->GetIndexCount() <= 0)
                KxGenerateException("Index for field %hd of file \"%s\" does not exist", kFile,
                                    static_cast<short>(number), m_fileName.GetFullPath());
            if (!m_forWriting) {
                m_indexes[number] = ReadOrBuildIndex(number).release();
            } else if (IndexFileExists(number)) {
                m_indexes[number] =
                    KxIndex::ReadFile(GetIndexFileName(number), *field, GetNumberOfRecords())
                        .release();
            } else {
                AddIndex(number);
            }
            index = m_indexes.At(number);
            if (index == nullptr)
                KxGenerateException("Index for field %hd of file \"%s\" does not exist", kFile,
                                    static_cast<short>(number), m_fileName.GetFullPath());
        }
        return index;
    KX_CATCH_STD("GetIndex()", kFile)
}

// Read-only: the index file when it reads well, else an index built from the records, in
// memory only.
std::unique_ptr<KxIndex> KxFile::ReadOrBuildIndex(uint16_t uwFieldIndex) {
    KX_TRY
        const KxField& field = *m_fields.At(uwFieldIndex);
        if (IndexFileExists(uwFieldIndex)) {
            // Only KxException means a bad file here; any other exception propagates.
            try {
                return KxIndex::ReadFile(GetIndexFileName(uwFieldIndex), field,
                                         GetNumberOfRecords());
            } catch (KxException&) {
                // Damaged or stale: the records say what it should hold.
            }
        }
        // Built from the records and never written, because SaveIndexes returns at once for a
        // reader.
        return std::make_unique<KxIndex>(*this, uwFieldIndex, m_progress);
    KX_CATCH_STD("ReadOrBuildIndex()", kFile)
}

// Every failure is collected and raised together as one exception at the end, so one bad field
// does not stop the check of the others.
void KxFile::VerifyIndexExists(bool rebuild) {
    KX_TRY
        bool anyIndexed = false;
        for (const KxField* field : m_fields) anyIndexed = anyIndexed || field->GetIndexCount() > 0;
        // A data set without any indexed field has nothing to check.
        if (!anyIndexed) return;
        if (m_progress != nullptr) {
            KxString task;
            task.printf("Ensuring the existence of secondary indexes for \"%s\"...",
                        GetBaseName().GetCString());
            m_progress->SetTask(task);
        }
        KxString errors;
        for (uint16_t i = 0; i < GetFieldCount(); ++i) {
            if (m_progress != nullptr) {
                KxString detail;
                detail.printf("%hd out of %hd", static_cast<short>(i + 1),
                              static_cast<short>(GetFieldCount()));
                m_progress->SetDetail(detail);
            }
            const KxField& field = *m_fields[i];
            // A mapped field has no index of its own; only its target's existence is checked.
            if (field.IsMapped()) {
                bool exists = false;
                for (const KxField* other : m_fields)
                    exists =
                        exists || KxAsciiEqualNoCase(other->GetName(), field.GetMappedFieldName());
                if (!exists) errors << "Field" << static_cast<int32_t>(i)
                                    << " is mapped to a non-existent field." << EndLine;
                continue;
            }
            // A reader makes and removes nothing: missing indexes are built in memory as they
            // are asked for.
            if (!m_forWriting) continue;
            bool exists = IndexFileExists(i);
            if (rebuild) {
                // Rebuilding drops both the file and the loaded index, so the branch below builds
                // the index again from the records.
                if (exists) KxIOInterface::Delete(GetIndexFileName(i));
                exists = false;
                DropIndex(i);
            }
            if (field.GetIndexCount() > 0) {
                if (!exists) {
                    try {
                        // A loaded index only lost its file; it is written again as it is.
                        if (m_indexes.At(i) != nullptr)
                            m_indexes.At(i)->WriteFile(GetIndexFileName(i), CreatedFileMode());
                        else
                            AddIndex(i);
                    } catch (KxException& e) {
                        errors << "Error in building index for " << field.GetName()
                               << ", error = " << e.GetErrorMessage() << EndLine;
                    }
                }
            } else if (exists) {
                // A field that is no longer indexed loses its leftover file.
                KxIOInterface::Delete(GetIndexFileName(i));
            }
        }
        if (!errors.IsEmpty()) KxGenerateException("%s", kFile, errors.GetCString());
    KX_CATCH_STD("VerifyIndexExists()", kFile)
}

// Mapped fields reach their target's index through GetIndex.
void KxFile::LoadIndexes() {
    KX_TRY
        VerifyIndexExists(false);
        for (uint16_t i = 0; i < GetFieldCount(); ++i)
            if (m_fields[i]->GetIndexCount() > 0) GetIndex(i);
    KX_CATCH("LoadIndexes()", kFile)
}

void KxFile::DropIndex(uint16_t uwFieldIndex) {
    KxIndex*& slot = m_indexes.At(uwFieldIndex);
    delete slot;
    slot = nullptr;
}

// Only modified indexes are written; each is tried, and the first failure is rethrown.
void KxFile::SaveIndexes() {
    KX_TRY
        if (!m_forWriting) return;
        FirstFailure failure;
        for (uint16_t i = 0; i < m_indexes.GetCount(); ++i) {
            KxIndex* index = m_indexes[i];
            if (index == nullptr || !index->IsModified()) continue;
            failure.Run([&] {
                try {
                    index->WriteFile(GetIndexFileName(i), CreatedFileMode());
                } catch (...) {
                    try {
                        // A failed write removes the file, so no partial index is left to be read;
                        // the next GetIndex or VerifyIndexExists builds it again.
                        DeleteIfExists(GetIndexFileName(i));
                    } catch (...) {
                    }
                    throw;
                }
            });
        }
        failure.Rethrow();
    KX_CATCH_STD("SaveIndexes()", kFile)
}

// Applies one record change to the index of every indexed field that is not mapped. The loop is
// bounded by both the field and slot counts.
template <typename Change> void KxFile::UpdateIndexes(Change change) {
    FirstFailure failure;
    for (uint16_t i = 0; i < GetFieldCount() && i < m_indexes.GetCount(); ++i) {
        const KxField& field = *m_fields[i];
        if (field.GetIndexCount() <= 0 || field.IsMapped()) continue;
        KxIndex* index = m_indexes[i];
        failure.Run([&] {
            if (index == nullptr) {
                // An index not loaded would miss this change, so its file is deleted and it is
                // built again from the records when next needed.
                DeleteIfExists(GetIndexFileName(i));
                return;
            }
            try {
                change(*index, i);
            } catch (...) {
                // Half changed, the index no longer says what the records hold.
                DropIndex(i);
                try {
                    DeleteIfExists(GetIndexFileName(i));
                } catch (...) {
                }
                throw;
            }
        });
    }
    failure.Rethrow();
}

void KxFile::FileMaintenanceAdd(int32_t lRecord, const KxFileRecord& record) {
    KX_TRY
        if (m_maintenance) {
            m_systemSet.AddToSet(lRecord, true);
            m_selection.AddToSet(lRecord, m_selectAddedRecords);
            m_selectionCount = m_selection.GetCount();
        }
        UpdateIndexes([&](KxIndex& index, uint16_t uwField) {
            std::unique_ptr<KxRecordKey> value(index.NewKey());
            // The key is taken from this index's own field of the record.
            value->Load(record, uwField);
            index.InsertRecord(lRecord, *value);
        });
    KX_CATCH_STD("FileMaintenanceAdd()", kFile)
}

void KxFile::FileMaintenanceDelete(int32_t lRecord) {
    KX_TRY
        if (m_maintenance) {
            m_systemSet.DeleteFromSet(lRecord);
            m_selection.DeleteFromSet(lRecord);
            m_selectionCount = m_selection.GetCount();
        }
        // Deletion needs no key; the index drops the record number.
        UpdateIndexes([&](KxIndex& index, uint16_t) { index.DeleteRecord(lRecord); });
    KX_CATCH_STD("FileMaintenanceDelete()", kFile)
}

void KxFile::FileMaintenanceModify(int32_t lRecord, const KxFileRecord& record) {
    KX_TRY
        UpdateIndexes([&](KxIndex& index, uint16_t uwField) {
            std::unique_ptr<KxRecordKey> value(index.NewKey());
            value->Load(record, uwField);
            index.ModifyRecord(lRecord, *value);
        });
    KX_CATCH_STD("FileMaintenanceModify()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Transactions and locks

KxTransaction* KxFile::BeginTransaction(bool forWriting) {
    // Only one transaction at a time. A writing one is refused while shared locks are held and
    // takes an exclusive lock. Indexes are loaded up front, and any failure undoes the transaction
    // and the lock.
    KX_TRY
        if (m_transaction != nullptr)
            throw KxTransactionException(
                "Transaction already in process.  Only one transaction allowed at a time.", kFile);
        if (forWriting) {
            if (m_sharedLocks > 0)
                throw KxTransactionException("File is under a shared lock; no writes are allowed.",
                                             kFile);
            Lock(kxFileExclusiveLock);
        }
        try {
            m_transaction = new KxTransaction(this, forWriting);
            m_writeTransaction = forWriting;
            LoadIndexes();
        } catch (...) {
            delete m_transaction;
            m_transaction = nullptr;
            m_writeTransaction = false;
            if (forWriting) {
                try {
                    Unlock(kxFileExclusiveLock);
                } catch (...) {
                }
            }
            throw;
        }
        return m_transaction;
    KX_CATCH_STD("BeginTransaction()", kFile)
}

void KxFile::EndTransaction(KxTransaction* pTransaction) {
    KX_TRY
        if (pTransaction == nullptr || pTransaction != m_transaction)
            throw KxTransactionException("No transaction in process.", kFile);
        // Read before the transaction object is deleted.
        bool forWriting = pTransaction->GetForWriting();
        // Written while the lock still keeps others from the data set; a failure still ends
        // the transaction.
        FirstFailure failure;
        failure.Run([&] { SaveIndexes(); });
        delete m_transaction;
        m_transaction = nullptr;
        m_writeTransaction = false;
        // What a reader built, it built for this transaction; the next one looks at the files
        // again.
        if (!m_forWriting) ClearIndexes();
        // Given back after the indexes are saved, and even when saving failed.
        if (forWriting) Unlock(kxFileExclusiveLock);
        failure.Rethrow();
    KX_CATCH_STD("EndTransaction()", kFile)
}

// Only counts locks. When both flags are set, the exclusive count is the one raised.
void KxFile::Lock(uint32_t ulFlags) {
    if ((ulFlags & kxFileExclusiveLock) != 0)
        ++m_exclusiveLocks;
    else
        ++m_sharedLocks;
}

// Each kind of lock is counted down by its own flag, so that a shared lock can be given back.
bool KxFile::Unlock(uint32_t ulFlags) {
    // Returns true when the count reaches zero or was already zero; an unknown flag also returns
    // true.
    if ((ulFlags & kxFileExclusiveLock) != 0) {
        if (m_exclusiveLocks == 0) return true;
        return --m_exclusiveLocks == 0;
    }
    if ((ulFlags & kxFileSharedLock) != 0) {
        if (m_sharedLocks == 0) return true;
        return --m_sharedLocks == 0;
    }
    return true;
}

KxTransactionLog& KxFile::GetTransactionLog() const {
    KX_TRY
        if (!m_transactionLog)
            KxGenerateException(
                "No transaction log available; file is either not open or read-only.", kFile);
        return *m_transactionLog;
    KX_CATCH("GetTransactionLog()", kFile)
}

// ---------------------------------------------------------------------------------------------
// Description

const char* KxFile::GetDefaultExtension() const { return GetFileType().GetDefaultExtension(); }

const char* KxFile::GetFileTypeDescription() const { return GetFileType().GetDescription(); }

// Only the file name part of the path.
KxString KxFile::GetBaseName() const { return KxString(m_fileName.GetFileName()); }

void KxFile::SetPassword(const char* sOldPassword, const char* sNewPassword) {
    KX_TRY
        if (strcmp(sOldPassword != nullptr ? sOldPassword : "", m_password.GetCString()) != 0)
            KxGenerateException("Invalid password modification attempted.", kFile);
        // Reaches disk only when the structure is next written.
        m_password = sNewPassword;
    KX_CATCH("SetPassword()", kFile)
}
