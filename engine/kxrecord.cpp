/*
 * Reads, writes and converts the fields of a record. KxRecord and KxRecordVariable move typed
 * KxFieldValues in and out through the record's per-type getters and putters. KxFileRecord, laid
 * out by a list of KxField definitions, adds raw and display-text access, text parsing, bulk
 * copies, blob reference counting and a serial form. Text becomes a value through AlphaToField, or
 * KxFieldText for formatted and filtered fields, and a value becomes text through DefaultText or
 * KxFieldText::Show. Operations that change several fields and can fail partway copy the stored
 * bytes into a RawSnapshot first and put them back before rethrowing.
 */
#include "kxrecord.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <type_traits>
#include <limits>

#include "kxalloc.h"
#include "kxascii.h"
#include "kxblob.h"
#include "kxengineexceptions.h"
#include "kxfield.h"
#include "kxfieldtext.h"
#include "kxfieldvalue.h"
#include "kxstream.h"
#include "kxtimestamp.h"

namespace {

// Class names passed to KxGenerateException and KxMalformedDataException with each failure, one
// for each class whose methods raise them.
constexpr const char* kRecord = "KxRecord";
constexpr const char* kVariable = "KxRecordVariable";
constexpr const char* kFileRecord = "KxFileRecord";

// Field lengths are 16-bit signed; a negative one holds nothing.
uint32_t LengthOf(int16_t wLength) { return wLength > 0 ? static_cast<uint32_t>(wLength) : 0; }

// A zeroed block of at least one byte, so that its data pointer is never null.
KxResizableChunk ZeroedBlock(uint32_t ulSize) {
    // The size is raised to 1 before the cast to int32_t, so a zero-length field still yields a
    // usable one-byte block. ReadRecord and WriteRecord refuse buffer lengths above INT32_MAX - 1
    // before they get here.
    return KxResizableChunk(static_cast<int32_t>(std::max<uint32_t>(ulSize, 1)), '\0');
}

// Every block from ZeroedBlock starts zeroed, so this text reads as empty until a getter writes
// into it.
char* TextOf(KxResizableChunk& block) { return block.AsPtrAtOffset<char>(0); }

// Guards raw GetField before anything is written: it fails when the caller's ulHave bytes are
// fewer than the type needs, e.g. 4 bytes offered for an 8-byte double.
void NeedDestination(uint32_t ulHave, uint32_t ulNeed) {
    if (ulHave < ulNeed)
        KxGenerateException("Buffer %u too small in GetField() of KxFileRecord; need buffer length "
                            "of %u",
                            kFileRecord, ulHave, ulNeed);
}

// Copies a text into a caller's text buffer, cut to fit and always NUL-terminated.
void CopyText(char* pDest, uint32_t ulDestLength, const char* pText, size_t length) {
    // A zero-length destination has no room even for the terminator, so nothing is written.
    if (ulDestLength == 0) return;
    // One byte is kept for the NUL: a 20-character text copied into 8 bytes gives 7 characters and
    // the terminator.
    size_t n = std::min<size_t>(length, ulDestLength - 1);
    if (n > 0) memcpy(pDest, pText, n);
    pDest[n] = '\0';
}

// The conversion failures of AlphaToField: the message names the whole text given.
[[noreturn]] void ThrowMalformed(const char* format, char type, const char* pText) {
    // The message takes the caller's whole text, including the leading blanks AlphaToField
    // skipped, so it shows exactly what was given.
    KxString message;
    message.printf(format, pText);
    KxMalformedDataException e(message.GetCString(), kFileRecord, type, pText);
    e.AddCallpath("KxConvertValue()", nullptr);
    throw e;
}

// Compares against '0'..'9' directly, so no locale is consulted.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign (a minus only when allowed), then one or more digits and nothing else. The value
// is taken exactly, so a long run of digits is too large rather than wrapped.
void ParseInteger(const char* pText, const char* p, char type, bool allowMinus, int64_t lLow,
                  int64_t lHigh, const char* sNotValid, const char* sDoesNotFit, int64_t& value) {
    bool negative = false;
    // With allowMinus false, a '-' stays in place and fails the digit scan below, so "-5" for an
    // unsigned type is reported as not valid rather than as not fitting.
    if (*p == '+' || (allowMinus && *p == '-')) negative = *p++ == '-';
    // A lone sign or an empty text has no digits.
    if (*p == '\0') ThrowMalformed(sNotValid, type, pText);
    // Trailing blanks are not skipped, so " 42" passes (AlphaToField already skipped the leading
    // blank) while "42 " fails here.
    for (const char* q = p; *q != '\0'; ++q)
        if (!IsDigit(*q)) ThrowMalformed(sNotValid, type, pText);
    while (*p == '0' && p[1] != '\0') ++p;
    // After the leading zeros are dropped ("000" keeps its last 0), 10 digits are at most
    // 9999999999, which int64_t holds exactly. More than 10 digits exceed every 32-bit range.
    // "00000000042" still passes with its 2 digits.
    if (strlen(p) > 10) ThrowMalformed(sDoesNotFit, type, pText);
    int64_t v = 0;
    for (; *p != '\0'; ++p) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    // The check runs on the exact value: "-2147483648" gives INT32_MIN and fits a long, while
    // "2147483648" is above INT32_MAX and fails with sDoesNotFit.
    if (v < lLow || v > lHigh) ThrowMalformed(sDoesNotFit, type, pText);
    // The output is written only after every check has passed.
    value = v;
}

// A decimal floating-point number that takes up the whole rest of the text: no "inf", "nan" or
// hexadecimal forms, and nothing beyond the range of a double. Parsed without the C locale, which
// a GUI toolkit may have switched to one with a decimal comma.
double ParseDouble(const char* pText, const char* p, char type) {
    const char* sNotValid = "\"%s\" is not a valid double";
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // Digits on both sides of the point are counted, so ".5" and "5." pass while "." or "-" alone
    // fail at the check below.
    int digits = 0;
    while (IsDigit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) ThrowMalformed(sNotValid, type, pText);
    // An exponent needs a digit after its optional sign: "1e5" and "1E-3" pass, "1e" and "1e+"
    // fail.
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!IsDigit(*p)) ThrowMalformed(sNotValid, type, pText);
        while (IsDigit(*p)) ++p;
    }
    // Anything after the number fails, such as the x of "0x1A" or a trailing blank; "inf" and
    // "nan" already failed for lack of digits.
    if (*p != '\0') ThrowMalformed(sNotValid, type, pText);
    // std::from_chars does not accept a leading plus, so it is stepped over; a minus stays for
    // from_chars to read.
    if (*start == '+') ++start;
    double value = 0;
    std::from_chars_result r = std::from_chars(start, p, value, std::chars_format::general);
    // std::from_chars reports a value beyond double's range, e.g. "1e400", as an error, which
    // becomes "not valid". The ptr check makes sure the whole scanned text was taken.
    if (r.ec != std::errc() || r.ptr != p) ThrowMalformed(sNotValid, type, pText);
    return value;
}

// "%-10.*f" without the padding, which the display text strips anyway; independent of the
// locale. A negative precision means printf's default of 6.
KxString FixedText(double value, int16_t wPrecision) {
    // A negative precision becomes 6, printf's default.
    int precision = wPrecision < 0 ? 6 : wPrecision;
    // Room for the longest fixed form: at most 309 integer digits for a double, plus sign, point
    // and the requested decimals.
    std::string buffer(static_cast<size_t>(precision) + 400, '\0');
    std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                           std::chars_format::fixed, precision);
    // On a to_chars failure the display text is empty rather than partial.
    if (r.ec != std::errc()) return KxString();
    *r.ptr = '\0';
    return KxString(buffer.c_str());
}

template <typename T> KxString IntegerText(T value) {
    // 32 bytes hold any 32-bit integer with its sign; the last byte is kept back for the
    // terminator written at r.ptr.
    char buffer[32];
    std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *r.ptr = '\0';
    return KxString(buffer);
}

// The converted value of a field in the binary form AlphaToField writes.
union NumericValue {
    // AlphaToField or KxFieldText::Parse copies the value's bytes to the start of the union, and
    // PutField reads back the member that matches the field type.
    double number;
    int32_t lng;
    int16_t shrt;
    uint32_t ulong;
    uint16_t ushort;
    bool boolean;
};

// Keeps a record's stored form so that an operation failing halfway can put it back.
class RawSnapshot {
public:
    // The copy comes from GetRawData into a zeroed block of GetBufferLength bytes, at least one.
    explicit RawSnapshot(const KxRecord& record) : m_bytes(ZeroedBlock(record.GetBufferLength())) {
        record.GetRawData(m_bytes.GetData());
    }
    void Restore(KxRecord& record) noexcept {
        // Restore runs in a catch block just before the original exception is rethrown. A failure
        // here is swallowed so that the original exception is the one that surfaces, and the
        // record may then stay partly changed.
        try {
            record.SetRawData(m_bytes.GetData());
        } catch (...) {
        }
    }

private:
    KxResizableChunk m_bytes;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// KxRecord

KxRecord::~KxRecord() = default;

// The message spells out the valid range; with no fields it reads [0, -1].
void KxRecord::CheckFieldIndexRange(uint16_t uwFieldIndex) const {
    KX_TRY
        if (!IsFieldIndexInRange(uwFieldIndex))
            KxGenerateException("The field index (value=%d) is not in range [%d, %d].", kRecord,
                                static_cast<int>(uwFieldIndex), 0,
                                static_cast<int>(GetFieldCount()) - 1);
    KX_CATCH("CheckFieldIndexRange()", kRecord)
}

bool KxRecord::IsFieldIndexInRange(uint16_t uwFieldIndex) const {
    return uwFieldIndex < GetFieldCount();
}

// The returned view points into spare, which GetBLOB fills, so it is valid only while spare lives
// unchanged.
std::string_view KxRecord::GetBLOBText(uint16_t uwFieldIndex, KxBlob& spare) const {
    GetBLOB(uwFieldIndex, spare);
    return spare.GetTextView();
}

// Copies one field into value, whose type must already equal the field's. No conversion is made. A
// blank field, a Blob field or an unknown type fails instead of giving a value.
void KxRecord::RetrieveFieldValue(uint16_t uwFieldIndex, KxFieldValue& value) const {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        // Unlike raw GetField, which hands out a sentinel for a blank field, this call fails.
        if (GetIsBlank(uwFieldIndex))
            KxGenerateException("Cannot retrieve a field value from a blank field "
                                "(uwFieldIndex=%d).",
                                kRecord, static_cast<int>(uwFieldIndex));
        char fieldType = GetFieldType(uwFieldIndex);
        char valueType = value.GetType();
        // Types must match exactly: a Short value from a Long field fails even when the number
        // would fit.
        if (valueType != fieldType) {
            const char* sValueType = KxField::GetTypeCString(valueType);
            const char* sFieldType = KxField::GetTypeCString(fieldType);
            KxGenerateException("Cannot retrieve a field value of type %s from a field of type %s.",
                                kRecord, sValueType, sFieldType);
        }
        switch (fieldType) {
        case kxTimestampField:
            GetTimestamp(uwFieldIndex, value.AsKxTimestamp_TypeEnforced());
            break;
        case kxAlphaField: {
            // The field length plus one byte, so a text filling the whole field still has its
            // terminator.
            KxResizableChunk buffer = ZeroedBlock(LengthOf(GetFieldLength(uwFieldIndex)) + 1);
            GetAlpha(uwFieldIndex, TextOf(buffer), static_cast<uint32_t>(buffer.GetSize()), true);
            value.AsKxString_TypeEnforced().Copy(TextOf(buffer));
            break;
        }
        case kxDateField: GetDate(uwFieldIndex, value.AsKxDate_TypeEnforced()); break;
        case kxLongField: value.AsLong_TypeEnforced() = GetLong(uwFieldIndex); break;
        case kxBooleanField: value.AsBool_TypeEnforced() = GetBoolean(uwFieldIndex); break;
        case kxNumberField: value.AsDouble_TypeEnforced() = GetNumber(uwFieldIndex); break;
        case kxShortField: value.AsShort_TypeEnforced() = GetShort(uwFieldIndex); break;
        case kxTimeField: GetTime(uwFieldIndex, value.AsKxTime_TypeEnforced()); break;
        case kxUnsignedShortField:
            value.AsUnsignedShort_TypeEnforced() = GetUnsignedShort(uwFieldIndex);
            break;
        case kxUnsignedLongField:
            value.AsUnsignedLong_TypeEnforced() = GetUnsignedLong(uwFieldIndex);
            break;
        case kxBinaryField: {
            // ZeroedBlock gives at least one byte for GetBinary to write into. The Resize then
            // makes the chunk exactly the field length, so a zero-length field yields an empty
            // chunk.
            uint32_t length = LengthOf(GetFieldLength(uwFieldIndex));
            KxResizableChunk buffer = ZeroedBlock(length);
            GetBinary(uwFieldIndex, buffer.GetData());
            buffer.Resize(static_cast<int32_t>(length));
            value.AsKxResizableChunk_TypeEnforced() = buffer;
            break;
        }
        // Blob values are handled only by KxRecordVariable's override; the base class refuses
        // them.
        case kxBlobField:
            KxGenerateException("RetrieveFieldValue not defined in this class for KxFieldValues of "
                                "type %s.",
                                kRecord, KxField::GetTypeCString(fieldType));
        default:
            KxGenerateException("This function is not setup to handle type '%c'.", kRecord,
                                fieldType);
        }
    KX_CATCH_STD("RetrieveFieldValue()", kRecord)
}

// Stores value into the field. As in RetrieveFieldValue, the types must match exactly, and Blob
// and unknown types fail.
void KxRecord::PutFieldValue(uint16_t uwFieldIndex, const KxFieldValue& value) {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        char fieldType = GetFieldType(uwFieldIndex);
        char valueType = value.GetType();
        if (valueType != fieldType) {
            const char* sValueType = KxField::GetTypeCString(valueType);
            const char* sFieldType = KxField::GetTypeCString(fieldType);
            KxGenerateException("Cannot put a field value of type %s into a field of type %s.",
                                kRecord, sValueType, sFieldType);
        }
        switch (fieldType) {
        case kxTimestampField:
            PutTimestamp(uwFieldIndex, value.AsKxTimestamp_TypeEnforced());
            break;
        case kxAlphaField: PutAlpha(uwFieldIndex, value.AsCString_TypeEnforced()); break;
        case kxDateField: PutDate(uwFieldIndex, value.AsKxDate_TypeEnforced()); break;
        case kxLongField: PutLong(uwFieldIndex, value.AsLong_TypeEnforced()); break;
        case kxBooleanField: PutBoolean(uwFieldIndex, value.AsBool_TypeEnforced()); break;
        case kxNumberField: PutNumber(uwFieldIndex, value.AsDouble_TypeEnforced()); break;
        case kxShortField: PutShort(uwFieldIndex, value.AsShort_TypeEnforced()); break;
        case kxTimeField: PutTime(uwFieldIndex, value.AsKxTime_TypeEnforced()); break;
        case kxUnsignedShortField:
            PutUnsignedShort(uwFieldIndex, value.AsUnsignedShort_TypeEnforced());
            break;
        case kxUnsignedLongField:
            PutUnsignedLong(uwFieldIndex, value.AsUnsignedLong_TypeEnforced());
            break;
        case kxBinaryField: {
            // The putter takes exactly field-length bytes: a shorter value is padded with zeros.
            const KxResizableChunk& bytes = value.AsKxResizableChunk_TypeEnforced();
            uint32_t length = LengthOf(GetFieldLength(uwFieldIndex));
            KxResizableChunk buffer = ZeroedBlock(length);
            // A longer value is cut to the field length: 6 bytes into a 4-byte field keep the
            // first 4, while 2 bytes get 2 zero bytes after them.
            uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.GetSize()));
            if (n > 0) memcpy(buffer.GetData(), bytes.GetData(), n);
            PutBinary(uwFieldIndex, buffer.GetData());
            break;
        }
        case kxBlobField:
            KxGenerateException("PutFieldValue not defined in this class for KxFieldValues of type "
                                "%s.",
                                kRecord, KxField::GetTypeCString(fieldType));
        default:
            KxGenerateException("This function is not setup to handle type '%c'.", kRecord,
                                fieldType);
        }
    KX_CATCH_STD("PutFieldValue()", kRecord)
}

// ---------------------------------------------------------------------------------------------
// KxRecordVariable

KxRecordVariable::~KxRecordVariable() = default;

// Handles a Blob only when both the field and the value are Blob. Every other case, including a
// Blob field with a non-Blob value, goes to KxRecord's version, which then reports the mismatch.
void KxRecordVariable::RetrieveFieldValue(uint16_t uwFieldIndex, KxFieldValue& value) const {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        if (GetFieldType(uwFieldIndex) == kxBlobField && value.GetType() == kxBlobField) {
            if (GetIsBlank(uwFieldIndex))
                KxGenerateException("Cannot retrieve a field value from a blank field "
                                    "(uwFieldIndex=%d).",
                                    kVariable, static_cast<int>(uwFieldIndex));
            GetBLOB(uwFieldIndex, value.AsKxBlob_TypeEnforced());
            return;
        }
        KxRecord::RetrieveFieldValue(uwFieldIndex, value);
    KX_CATCH_STD("RetrieveFieldValue()", kVariable)
}

void KxRecordVariable::PutFieldValue(uint16_t uwFieldIndex, const KxFieldValue& value) {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        // Unlike the retrieve side, there is no blank check here: a Blob value can be put into a
        // blank Blob field.
        if (GetFieldType(uwFieldIndex) == kxBlobField && value.GetType() == kxBlobField) {
            PutBLOB(uwFieldIndex, value.AsKxBlob_TypeEnforced());
            return;
        }
        KxRecord::PutFieldValue(uwFieldIndex, value);
    KX_CATCH_STD("PutFieldValue()", kVariable)
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: layout

KxFileRecord::KxFileRecord(const KxPointerVector<KxField>* pFields, KxBlobFile* pBlobFile)
    : m_pFields(pFields), m_pBlobFile(pBlobFile) {}

KxFileRecord::~KxFileRecord() = default;

// No field list means zero fields. A longer list is reported as UINT16_MAX, so the count fits the
// 16-bit field indexes.
uint16_t KxFileRecord::GetFieldCount() const {
    if (m_pFields == nullptr) return 0;
    return static_cast<uint16_t>(std::min<size_t>(m_pFields->size(), UINT16_MAX));
}

const KxField& KxFileRecord::GetFieldDefinition(uint16_t uwFieldIndex) const {
    KX_TRY
        if (m_pFields == nullptr) KxThrowVectorIndexError(uwFieldIndex, 0, 0);
        const KxField* pField = m_pFields->At(uwFieldIndex);
        // The list may hold null entries. CalculateRecordLength skips them, but a lookup of one
        // fails here.
        if (pField == nullptr)
            KxGenerateException("Field %hu has no definition", kFileRecord, uwFieldIndex);
        return *pField;
    KX_CATCH("GetFieldDefinition()", kFileRecord)
}

int16_t KxFileRecord::GetFieldLength(uint16_t uwFieldIndex) const {
    KX_TRY
        return GetFieldDefinition(uwFieldIndex).GetLength();
    KX_CATCH("GetFieldLength()", kFileRecord)
}

char KxFileRecord::GetFieldType(uint16_t uwFieldIndex) const {
    KX_TRY
        return GetFieldDefinition(uwFieldIndex).GetType();
    KX_CATCH("GetFieldType()", kFileRecord)
}

const char* KxFileRecord::GetFieldName(uint16_t uwFieldIndex) const {
    KX_TRY
        return GetFieldDefinition(uwFieldIndex).GetName();
    KX_CATCH("GetFieldName()", kFileRecord)
}

// Finds the end of the field that reaches furthest, whatever the field order, skipping null
// entries, and subtracts uwBias. Example: fields at offset 4 length 10 and offset 14 length 8 end
// at 22; with a bias of 4 the length is 18.
uint16_t KxFileRecord::CalculateRecordLength(const KxPointerVector<KxField>& fields,
                                             uint16_t uwBias) {
    uint16_t end = 0;
    for (const KxField* pField : fields) {
        if (pField == nullptr) continue;
        uint16_t fieldEnd = static_cast<uint16_t>(pField->GetByteOffset() +
                                                  static_cast<uint16_t>(pField->GetLength()));
        end = std::max(end, fieldEnd);
    }
    // The subtraction is done in 16 bits, like the offsets and lengths above.
    return static_cast<uint16_t>(end - uwBias);
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: raw values and display text

void KxFileRecord::GetField(uint16_t uwFieldIndex, void* pDest, uint32_t ulDestLength) const {
    // Writes the field's value into pDest in raw form: numbers as their binary bytes, Alpha, Date,
    // Time, Timestamp and Blob as NUL-terminated text, Binary as its bytes. Each type first checks
    // the size it needs. A blank field gives the type's blank sentinel, false or empty text.
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        if (pDest == nullptr) KxGenerateException("Null pointer passed to GetField", kFileRecord);
        char type = GetFieldType(uwFieldIndex);
        bool blank = GetIsBlank(uwFieldIndex);
        char* pText = static_cast<char*>(pDest);
        switch (type) {
        case kxNumberField:
        case kxCurrencyField: {
            NeedDestination(ulDestLength, sizeof(double));
            // The blank sentinel looks the same as a stored kxBlankNumber; DefaultText shows both
            // as empty.
            double v = blank ? kxBlankNumber : GetNumber(uwFieldIndex);
            memcpy(pDest, &v, sizeof v);
            break;
        }
        case kxLongField: {
            NeedDestination(ulDestLength, sizeof(int32_t));
            int32_t v = blank ? kxBlankLong : GetLong(uwFieldIndex);
            memcpy(pDest, &v, sizeof v);
            break;
        }
        case kxShortField: {
            NeedDestination(ulDestLength, sizeof(int16_t));
            int16_t v = blank ? kxBlankShort : GetShort(uwFieldIndex);
            memcpy(pDest, &v, sizeof v);
            break;
        }
        case kxUnsignedShortField: {
            NeedDestination(ulDestLength, sizeof(uint16_t));
            uint16_t v = blank ? kxBlankUnsignedShort : GetUnsignedShort(uwFieldIndex);
            memcpy(pDest, &v, sizeof v);
            break;
        }
        case kxUnsignedLongField: {
            NeedDestination(ulDestLength, sizeof(uint32_t));
            uint32_t v = blank ? kxBlankUnsignedLong : GetUnsignedLong(uwFieldIndex);
            memcpy(pDest, &v, sizeof v);
            break;
        }
        case kxBooleanField: {
            NeedDestination(ulDestLength, sizeof(bool));
            // A blank Boolean reads as false.
            bool v = blank ? false : GetBoolean(uwFieldIndex);
            memcpy(pDest, &v, sizeof v);
            break;
        }
        case kxAlphaField: {
            // The whole field length plus the terminator is required even when the stored text is
            // shorter, so a buffer of this size fits any value.
            uint32_t need = LengthOf(GetFieldLength(uwFieldIndex)) + 1;
            NeedDestination(ulDestLength, need);
            if (blank)
                pText[0] = '\0';
            else
                GetAlpha(uwFieldIndex, pText, ulDestLength, true);
            break;
        }
        case kxDateField: {
            // A date's text is 8 characters, 9 with the terminator; a blank date leaves the empty
            // string.
            NeedDestination(ulDestLength, 9);
            pText[0] = '\0';
            if (!blank) {
                KxDate date;
                GetDate(uwFieldIndex, date);
                CopyText(pText, ulDestLength, date.GetText().GetCString(), 8);
            }
            break;
        }
        case kxTimestampField: {
            // A blank timestamp still gets text, that of a default-constructed KxTimestamp, not an
            // empty string.
            NeedDestination(ulDestLength, KxTimestamp::kxTextLength + 1);
            KxTimestamp timestamp;
            if (!blank) GetTimestamp(uwFieldIndex, timestamp);
            CopyText(pText, ulDestLength, timestamp.GetCString(), KxTimestamp::kxTextLength);
            break;
        }
        case kxTimeField: {
            // 9 characters plus the terminator; a blank time gets the text of a default KxTime.
            NeedDestination(ulDestLength, 10);
            KxTime time;
            if (!blank) GetTime(uwFieldIndex, time);
            CopyText(pText, ulDestLength, time.GetCString(), 9);
            break;
        }
        case kxBlobField: {
            // The text is cut so that it always ends in a NUL inside the destination.
            if (ulDestLength == 0) break;
            pText[ulDestLength - 1] = '\0';
            pText[0] = '\0';
            if (blank) break;
            // Any blob text beyond ulDestLength - 1 bytes is dropped, and an empty blob leaves the
            // empty string set above.
            KxBlob blob;
            GetBLOB(uwFieldIndex, blob);
            CopyText(pText, ulDestLength, static_cast<const char*>(blob.GetData()),
                     blob.GetSize());
            break;
        }
        case kxBinaryField:
            // Exactly the field length in bytes, with no terminator added.
            NeedDestination(ulDestLength, LengthOf(GetFieldLength(uwFieldIndex)));
            GetBinary(uwFieldIndex, pDest);
            break;
        default: KxGenerateException("Unknown field type", kFileRecord);
        }
    KX_CATCH_STD("GetField()", kFileRecord)
}

namespace {

// The default display text of a field's raw value; numbers and times are stripped of blanks and
// control characters at both ends, texts are shown as they are.
KxString DefaultText(const KxFileRecord& record, uint16_t uwFieldIndex, const KxField& field) {
    char type = field.GetType();
    bool blank = record.GetIsBlank(uwFieldIndex);
    KxString text;
    switch (type) {
    case kxNumberField:
    case kxCurrencyField: {
        double v = blank ? kxBlankNumber : record.GetNumber(uwFieldIndex);
        // A stored kxBlankNumber also gives no text, so it shows the same as a blank field.
        if (v != kxBlankNumber) text = FixedText(v, field.GetPrecision());
        break;
    }
    case kxLongField: {
        int32_t v = blank ? kxBlankLong : record.GetLong(uwFieldIndex);
        if (v != kxBlankLong) text = IntegerText(v);
        break;
    }
    case kxShortField: {
        int16_t v = blank ? kxBlankShort : record.GetShort(uwFieldIndex);
        if (v != kxBlankShort) text = IntegerText(v);
        break;
    }
    case kxUnsignedShortField: {
        uint16_t v = blank ? kxBlankUnsignedShort : record.GetUnsignedShort(uwFieldIndex);
        // The unsigned types show 0 as empty text, so a stored 0 and a blank field look alike.
        if (v != 0) text = IntegerText(v);
        break;
    }
    case kxUnsignedLongField: {
        uint32_t v = blank ? kxBlankUnsignedLong : record.GetUnsignedLong(uwFieldIndex);
        if (v != 0) text = IntegerText(v);
        break;
    }
    case kxBooleanField:
        // A blank Boolean shows "False".
        text = (!blank && record.GetBoolean(uwFieldIndex)) ? "True" : "False";
        break;
    case kxTimestampField: {
        KxTimestamp timestamp;
        if (!blank) record.GetTimestamp(uwFieldIndex, timestamp);
        text = timestamp.GetCString();
        break;
    }
    case kxTimeField: {
        KxTime time;
        if (!blank) record.GetTime(uwFieldIndex, time);
        text = time.GetCString();
        break;
    }
    case kxAlphaField:
    case kxDateField:
    case kxBinaryField: {
        // At least 9 bytes, enough for a date's 8 characters and terminator even with a short
        // field length, and field length plus one for Alpha. Raw GetField does the size check and
        // the writing.
        KxResizableChunk buffer =
            ZeroedBlock(std::max<uint32_t>(LengthOf(field.GetLength()), 8) + 1);
        record.GetField(uwFieldIndex, buffer.GetData(), static_cast<uint32_t>(buffer.GetSize()));
        // Binary bytes carry no terminator, so the last byte is forced to 0 and the text ends at
        // the value's first zero byte or at the buffer's end.
        buffer.AsPtrAtOffset<char>(buffer.GetSize() - 1)[0] = '\0';
        return KxString(TextOf(buffer));
    }
    case kxBlobField: {
        if (blank) return text;
        KxBlob blob;
        record.GetBLOB(uwFieldIndex, blob);
        // Blob text is returned as stored, without the stripping done below.
        return KxString(blob.GetText());
    }
    default: KxGenerateException("Unknown field type", kFileRecord);
    }
    // KxDeblank works in place, so the text is copied into a writable zeroed block first.
    KxResizableChunk buffer = ZeroedBlock(static_cast<uint32_t>(text.GetLength()) + 1);
    memcpy(buffer.GetData(), text.GetCString(), static_cast<size_t>(text.GetLength()));
    KxDeblank(TextOf(buffer));
    return KxString(TextOf(buffer));
}

} // namespace

// The display text of the field, cut to ulDestLength - 1 characters and NUL-terminated. With
// formatted set and a non-raw option, KxFieldText::Show provides it; otherwise DefaultText does.
void KxFileRecord::GetField(uint16_t uwFieldIndex, char* pDest, uint32_t ulDestLength,
                            bool formatted) const {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        if (pDest == nullptr) KxGenerateException("Null pointer passed to GetField", kFileRecord);
        // A zero length returns before the field definition is even looked up; nothing is written.
        if (ulDestLength == 0) return;
        KxField& field = const_cast<KxField&>(GetFieldDefinition(uwFieldIndex));
        char option = field.GetFormatOption();
        KxString text;
        // A raw format option, or formatted set to false, takes the plain branch.
        if (formatted && option != KxField::kxShowRaw) {
            if (option != KxField::kxShowFormatted && option != KxField::kxShowFiltered)
                KxGenerateException("Unknown format type", kFileRecord);
            // When Show declines, DefaultText is used. In this branch a blank field also goes
            // through Show or DefaultText, so a blank Boolean shows "False", while the plain
            // branch leaves any blank field empty.
            if (!KxFieldText::Show(*this, uwFieldIndex, field, ulDestLength, text))
                text = DefaultText(*this, uwFieldIndex, field);
        } else if (!GetIsBlank(uwFieldIndex)) {
            text = DefaultText(*this, uwFieldIndex, field);
        }
        CopyText(pDest, ulDestLength, text.GetCString(), static_cast<size_t>(text.GetLength()));
    KX_CATCH_STD("GetField()", kFileRecord)
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: parsing text

bool KxFileRecord::AlphaToField(void* pDest, const char* pText, char cType) {
    // Parses the text into pDest in the binary form of cType and returns true. Any other type
    // returns false with pDest untouched. Leading blanks, tabs and line breaks are skipped. A null
    // text is parsed as empty, which fails for the numeric types and gives false for Boolean.
    KX_TRY
        if (pText == nullptr) pText = "";
        const char* p = pText;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        int64_t value = 0;
        switch (cType) {
        case kxNumberField:
        case kxCurrencyField: {
            double d = ParseDouble(pText, p, cType);
            memcpy(pDest, &d, sizeof d);
            return true;
        }
        case kxLongField: {
            ParseInteger(pText, p, cType, true, INT32_MIN, INT32_MAX, "\"%s\" is not a valid long",
                         "\"%s\" does not fit in a long", value);
            int32_t v = static_cast<int32_t>(value);
            memcpy(pDest, &v, sizeof v);
            return true;
        }
        case kxShortField: {
            ParseInteger(pText, p, cType, true, INT16_MIN, INT16_MAX, "\"%s\" is not a valid short",
                         "\"%s\" does not fit in a short", value);
            int16_t v = static_cast<int16_t>(value);
            memcpy(pDest, &v, sizeof v);
            return true;
        }
        case kxUnsignedLongField: {
            ParseInteger(pText, p, cType, false, 0, UINT32_MAX,
                         "\"%s\" is not a valid unsigned long",
                         "\"%s\" does not fit in an unsigned long", value);
            uint32_t v = static_cast<uint32_t>(value);
            memcpy(pDest, &v, sizeof v);
            return true;
        }
        case kxUnsignedShortField: {
            ParseInteger(pText, p, cType, false, 0, UINT16_MAX,
                         "\"%s\" is not a valid unsigned short",
                         "\"%s\" does not fit in an unsigned short", value);
            uint16_t v = static_cast<uint16_t>(value);
            memcpy(pDest, &v, sizeof v);
            return true;
        }
        case kxBooleanField: {
            // Boolean parsing never fails: only "1" and, in any letter case, "Y", "YES", "T" and
            // "TRUE" are true. "0", "no", "" and "yes " with a trailing blank are all false.
            bool v = strcmp(p, "1") == 0 || KxAsciiEqualNoCase(p, "Y") ||
                     KxAsciiEqualNoCase(p, "YES") || KxAsciiEqualNoCase(p, "T") ||
                     KxAsciiEqualNoCase(p, "TRUE");
            memcpy(pDest, &v, sizeof v);
            return true;
        }
        default: return false;
        }
    KX_CATCH("AlphaToField()", kFileRecord)
}

// Stores text into a field. Mode 0 parses it with AlphaToField, modes 1 and 2 go through
// KxFieldText::Parse, and mode 3 takes the field's own format option. A null or empty text makes
// the field blank whatever the mode or type.
void KxFileRecord::PutField(uint16_t uwFieldIndex, const char* pText, int16_t iMode) {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        if (pText == nullptr || *pText == '\0') {
            PutBlank(uwFieldIndex);
            return;
        }
        KxField& field = const_cast<KxField&>(GetFieldDefinition(uwFieldIndex));
        // The option must then be 0, 1 or 2, like an explicit mode; any other value ends in
        // "Unknown format type".
        if (iMode == 3) iMode = static_cast<unsigned char>(field.GetFormatOption());
        char type = field.GetType();
        // Numeric and Boolean types read the member that AlphaToField or Parse wrote; the other
        // types ignore it and use pText.
        NumericValue converted{};
        // holder lives to the end of the method, so anything Parse leaves in it stays valid while
        // pText is used in the switch below.
        KxString holder;
        if (iMode == 0) {
            // A parse failure throws here, before any putter runs, so "12x" into a Long field
            // leaves the old value in place.
            AlphaToField(&converted, pText, type);
        } else if (iMode == 1 || iMode == 2) {
            // The text the format or filter stands for replaces the display text; none is blank.
            pText = KxFieldText::Parse(field, iMode, pText, &converted, holder);
            // A null result from Parse means the text stands for no value, and the field is made
            // blank.
            if (pText == nullptr) {
                PutBlank(uwFieldIndex);
                return;
            }
        } else {
            KxGenerateException("Unknown format type", kFileRecord);
        }
        switch (type) {
        case kxNumberField:
        case kxCurrencyField: PutNumber(uwFieldIndex, converted.number); break;
        case kxLongField: PutLong(uwFieldIndex, converted.lng); break;
        case kxShortField: PutShort(uwFieldIndex, converted.shrt); break;
        case kxUnsignedShortField: PutUnsignedShort(uwFieldIndex, converted.ushort); break;
        case kxUnsignedLongField: PutUnsignedLong(uwFieldIndex, converted.ulong); break;
        case kxBooleanField: PutBoolean(uwFieldIndex, converted.boolean); break;
        case kxTimestampField: {
            KxTimestamp timestamp;
            timestamp.SetCString(pText);
            PutTimestamp(uwFieldIndex, timestamp);
            break;
        }
        case kxDateField: {
            KxDate date;
            date.SetCString(pText);
            PutDate(uwFieldIndex, date);
            break;
        }
        case kxTimeField: {
            KxTime time;
            time.SetCString(pText);
            PutTime(uwFieldIndex, time);
            break;
        }
        case kxAlphaField: PutAlpha(uwFieldIndex, pText); break;
        case kxBlobField: {
            KxBlob blob(pText, static_cast<uint32_t>(strlen(pText)));
            PutBLOB(uwFieldIndex, blob);
            break;
        }
        case kxBinaryField: {
            uint32_t length = LengthOf(field.GetLength());
            KxResizableChunk buffer = ZeroedBlock(length);
            // The text's bytes are cut to the field length, with zeros after a shorter text; the
            // terminator is stored only when there is room for it.
            memcpy(buffer.GetData(), pText, std::min<size_t>(strlen(pText), length));
            PutBinary(uwFieldIndex, buffer.GetData());
            break;
        }
        default: KxGenerateException("Invalid field type", kFileRecord);
        }
    KX_CATCH_STD("PutField()", kFileRecord)
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: bulk operations

namespace {

// The fields first .. first + count - 1, or all of them for a count of 0.
void BulkRange(uint16_t uwFieldCount, uint16_t& uwCount, uint16_t& uwFirst, const char* sMessage) {
    // A count of 0 means every field from index 0, whatever uwFirst was.
    if (uwCount == 0) {
        uwFirst = 0;
        uwCount = uwFieldCount;
        return;
    }
    // The sum is taken in 32 bits so that first 65535 plus count 2 cannot wrap to 1. With 7
    // fields, first 3 and count 5 give 8, which is over 7, so the call fails.
    if (static_cast<uint32_t>(uwFirst) + uwCount > uwFieldCount)
        KxGenerateException("%s", kFileRecord, sMessage);
}

} // namespace

void KxFileRecord::GetAllFields(char** ppTexts, uint16_t uwCount, uint16_t uwFirst,
                                uint32_t ulBufferLength) const {
    KX_TRY
        BulkRange(GetFieldCount(), uwCount, uwFirst, "Attempt to GetFields past end of record");
        if (uwCount > 0 && ppTexts == nullptr)
            KxGenerateException("Null pointer passed to GetAllFields", kFileRecord);
        // ppTexts is indexed by field number, not from 0: with uwFirst 3 the entries from 3 on are
        // used, so the array must reach first + count - 1. Each entry needs ulBufferLength bytes.
        for (uint32_t i = uwFirst; i < static_cast<uint32_t>(uwFirst) + uwCount; ++i)
            GetField(static_cast<uint16_t>(i), ppTexts[i], ulBufferLength, true);
    KX_CATCH("GetAllFields()", kFileRecord)
}

void KxFileRecord::PutAllFields(const char* const* ppTexts, uint16_t uwCount, uint16_t uwFirst) {
    KX_TRY
        BulkRange(GetFieldCount(), uwCount, uwFirst, "Attempt to PutFields past end of record");
        if (uwCount > 0 && ppTexts == nullptr)
            KxGenerateException("Null pointer passed to PutAllFields", kFileRecord);
        // Mode 3 parses each text with its field's own format option. A failure stops the loop,
        // and the fields already put keep their new values.
        for (uint32_t i = uwFirst; i < static_cast<uint32_t>(uwFirst) + uwCount; ++i)
            PutField(static_cast<uint16_t>(i), ppTexts[i], 3);
    KX_CATCH("PutAllFields()", kFileRecord)
}

bool KxFileRecord::GetAllFieldsBlank() const {
    KX_TRY
        for (uint16_t i = 0; i < GetFieldCount(); ++i)
            if (!GetIsBlank(i)) return false;
        // A record with no fields counts as all blank.
        return true;
    KX_CATCH("GetAllFieldsBlank()", kFileRecord)
}

// Copies every field from a record whose types match this one's, field by field. Blank fields stay
// blank and values go through the putters, so each field takes its value in its own length.
void KxFileRecord::LoadFieldsFrom(const KxRecord& other) {
    KX_TRY
        uint16_t count = GetFieldCount();
        // Every type is checked before anything is copied, so a mismatch changes nothing.
        for (uint16_t i = 0; i < count; ++i) {
            char local = GetFieldType(i), theirs = other.GetFieldType(i);
            if (local != theirs)
                KxGenerateException("Field %hu has type '%c' locally, but passed in record has "
                                    "type '%c' for this field",
                                    kFileRecord, i, local, theirs);
        }
        // The snapshot is taken only after the type check, which changes nothing; from here on any
        // failure puts the stored form back.
        RawSnapshot snapshot(*this);
        try {
            for (uint16_t i = 0; i < count; ++i) {
                char type = GetFieldType(i);
                if (other.GetIsBlank(i)) {
                    PutBlank(i);
                    continue;
                }
                switch (type) {
                case kxAlphaField: {
                    // At least 256 bytes, or the other field's length plus one when that is
                    // longer; PutAlpha then fits the text into the local field.
                    uint32_t size = std::max<uint32_t>(256, LengthOf(other.GetFieldLength(i)) + 1);
                    KxResizableChunk buffer = ZeroedBlock(size);
                    other.GetAlpha(i, TextOf(buffer), size, true);
                    PutAlpha(i, TextOf(buffer));
                    break;
                }
                case kxBinaryField: {
                    // Large enough for both fields: the other field's GetBinary writes its own
                    // length and PutBinary reads the local length, so a 4-byte source into an
                    // 8-byte field leaves 4 trailing zeros.
                    KxResizableChunk buffer = ZeroedBlock(std::max(
                        LengthOf(other.GetFieldLength(i)), LengthOf(GetFieldLength(i))));
                    other.GetBinary(i, buffer.GetData());
                    PutBinary(i, buffer.GetData());
                    break;
                }
                case kxBlobField: {
                    KxBlob blob;
                    other.GetBLOB(i, blob);
                    PutBLOB(i, blob);
                    break;
                }
                case kxBooleanField: PutBoolean(i, other.GetBoolean(i)); break;
                case kxDateField: {
                    KxDate date;
                    other.GetDate(i, date);
                    PutDate(i, date);
                    break;
                }
                case kxLongField: PutLong(i, other.GetLong(i)); break;
                case kxNumberField:
                case kxCurrencyField: PutNumber(i, other.GetNumber(i)); break;
                case kxShortField: PutShort(i, other.GetShort(i)); break;
                case kxTimeField: {
                    KxTime time;
                    other.GetTime(i, time);
                    PutTime(i, time);
                    break;
                }
                case kxTimestampField: {
                    KxTimestamp timestamp;
                    other.GetTimestamp(i, timestamp);
                    PutTimestamp(i, timestamp);
                    break;
                }
                case kxUnsignedLongField: PutUnsignedLong(i, other.GetUnsignedLong(i)); break;
                case kxUnsignedShortField: PutUnsignedShort(i, other.GetUnsignedShort(i)); break;
                default:
                    KxGenerateException("Invalid field type '%c' for field %hu", kFileRecord, type,
                                        i);
                }
            }
        } catch (...) {
            snapshot.Restore(*this);
            throw;
        }
    KX_CATCH_STD("LoadFieldsFrom()", kFileRecord)
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: blob references

void KxFileRecord::IncrementBlobReferences() {
    // Adds one reference in the blob file for each non-blank Blob field. DecrementBlobReferences
    // undoes it field for field. With no blob file, both do nothing.
    KX_TRY
        if (m_pBlobFile == nullptr) return;
        for (uint16_t i = 0; i < GetFieldCount(); ++i)
            if (GetFieldType(i) == kxBlobField && !GetIsBlank(i))
                m_pBlobFile->IncrementReferenceCount(GetBLOBIndex(i));
    KX_CATCH("IncrementBlobReferences()", kFileRecord)
}

void KxFileRecord::DecrementBlobReferences() {
    KX_TRY
        if (m_pBlobFile == nullptr) return;
        for (uint16_t i = 0; i < GetFieldCount(); ++i)
            if (GetFieldType(i) == kxBlobField && !GetIsBlank(i))
                m_pBlobFile->DecrementReferenceCount(GetBLOBIndex(i));
    KX_CATCH("DecrementBlobReferences()", kFileRecord)
}

// Adjusts blob references for the change from oldRecord to this record, field by field. If both
// fields are non-blank with different indexes, e.g. old 5 and new 9, then 5 loses a reference and
// 9 gains one. An equal index or two blank fields change nothing. A field that turned blank or
// non-blank loses or gains only its one reference.
void KxFileRecord::UpdateBlobReferences(const KxRecord& oldRecord) {
    KX_TRY
        if (m_pBlobFile == nullptr) return;
        for (uint16_t i = 0; i < GetFieldCount(); ++i) {
            if (GetFieldType(i) != kxBlobField) continue;
            bool newBlank = GetIsBlank(i), oldBlank = oldRecord.GetIsBlank(i);
            if (!newBlank && !oldBlank) {
                int32_t lNew = GetBLOBIndex(i), lOld = oldRecord.GetBLOBIndex(i);
                if (lNew != lOld) {
                    m_pBlobFile->DecrementReferenceCount(lOld);
                    m_pBlobFile->IncrementReferenceCount(lNew);
                }
            } else if (oldBlank && !newBlank) {
                m_pBlobFile->IncrementReferenceCount(GetBLOBIndex(i));
            } else if (!oldBlank && newBlank) {
                m_pBlobFile->DecrementReferenceCount(oldRecord.GetBLOBIndex(i));
            }
        }
    KX_CATCH("UpdateBlobReferences()", kFileRecord)
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: stored and serial forms

void KxFileRecord::ReadRecord(KxInputStreamInterface& stream, const char* sPassword) {
    // Reads GetBufferLength bytes into a zeroed block and only then sets the stored form, so the
    // record changes only after the read returns.
    KX_TRY
        uint32_t length = GetBufferLength();
        // ZeroedBlock casts the size to int32_t, and this limit keeps that cast positive.
        if (length > static_cast<uint32_t>(INT32_MAX - 1))
            KxGenerateException("Record buffer length %u is too large", kFileRecord, length);
        KxResizableChunk buffer = ZeroedBlock(length);
        if (length > 0) stream.Read(buffer.GetData(), length, true);
        SetRawData(buffer.GetData());
    KX_CATCH_STD("ReadRecord()", kFileRecord)
}

// Mirrors ReadRecord: the stored form is taken through GetRawData and written as GetBufferLength
// bytes.
void KxFileRecord::WriteRecord(KxOutputStreamInterface& stream, const char* sPassword) const {
    KX_TRY
        uint32_t length = GetBufferLength();
        if (length > static_cast<uint32_t>(INT32_MAX - 1))
            KxGenerateException("Record buffer length %u is too large", kFileRecord, length);
        KxResizableChunk buffer = ZeroedBlock(length);
        GetRawData(buffer.GetData());
        if (length > 0) stream.Write(buffer.GetData(), length);
    KX_CATCH_STD("WriteRecord()", kFileRecord)
}

// Bit i % 8 of byte i / 8 is set for each blank field i. With 10 fields the vector is 2 bytes; a
// blank field 9 sets bit 1 of byte 1, and bits 2 to 7 of that byte stay 0.
void KxFileRecord::WriteBlankVector(KxOutputStreamInterface& stream) const {
    KX_TRY
        uint16_t count = GetFieldCount();
        uint32_t bytes = (static_cast<uint32_t>(count) + 7) / 8;
        KxResizableChunk vector = ZeroedBlock(bytes);
        unsigned char* p = vector.AsPtrAtOffset<unsigned char>(0);
        for (uint16_t i = 0; i < count; ++i)
            if (GetIsBlank(i)) p[i / 8] = static_cast<unsigned char>(p[i / 8] | (1u << (i % 8)));
        if (bytes > 0) stream.Write(p, bytes);
    KX_CATCH_STD("WriteBlankVector()", kFileRecord)
}

// Reads and checks the vector written by WriteBlankVector into one entry per field, 1 for blank.
// With no fields nothing is read.
void KxFileRecord::ReadBlankVector(KxInputStreamInterface& stream,
                                   KxVector<uint8_t>& blanks) const {
    KX_TRY
        uint16_t count = GetFieldCount();
        uint32_t bytes = (static_cast<uint32_t>(count) + 7) / 8;
        KxResizableChunk vector = ZeroedBlock(bytes);
        unsigned char* p = vector.AsPtrAtOffset<unsigned char>(0);
        if (bytes > 0) stream.Read(p, bytes, true);
        // The bits past the last field are written as 0; anything else is a damaged form.
        if (count % 8 != 0 && (p[bytes - 1] >> (count % 8)) != 0)
            KxGenerateException("Blank vector has bits set beyond the %hu fields of the record",
                                kFileRecord, count);
        // The result is built apart and swapped in at the end, so blanks is unchanged when a read
        // or the check fails.
        KxVector<uint8_t> result(count, 0);
        for (uint16_t i = 0; i < count; ++i) result[i] = (p[i / 8] >> (i % 8)) & 1;
        blanks.swap(result);
    KX_CATCH_STD("ReadBlankVector()", kFileRecord)
}

// Writes one field in its serial form: a double, the type's own Write, a fixed-length text or byte
// run, or a blob's size followed by its bytes. ReadField reads the same forms, so the two must
// change together. Blankness is not recorded here.
void KxFileRecord::WriteField(KxOutputStreamInterface& stream, uint16_t uwFieldIndex) const {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        uint32_t length = LengthOf(GetFieldLength(uwFieldIndex));
        switch (GetFieldType(uwFieldIndex)) {
        case kxNumberField:
        case kxCurrencyField: stream.WriteDouble(GetNumber(uwFieldIndex)); break;
        case kxTimestampField: {
            KxTimestamp timestamp;
            GetTimestamp(uwFieldIndex, timestamp);
            timestamp.Write(stream);
            break;
        }
        case kxAlphaField: {
            KxResizableChunk buffer = ZeroedBlock(length + 1);
            GetAlpha(uwFieldIndex, TextOf(buffer), length + 1, true);
            // ReadField reads this back one byte at a time, up to the field length or the first 0
            // byte, so the two forms must agree.
            stream.WriteString(TextOf(buffer), length, '\0');
            break;
        }
        case kxBlobField: {
            KxBlob blob;
            GetBLOB(uwFieldIndex, blob);
            // The size comes first so that ReadField knows how many blob bytes to read.
            stream.WriteUnsignedLong(blob.GetSize());
            blob.Write(stream);
            break;
        }
        case kxDateField: {
            KxDate date;
            GetDate(uwFieldIndex, date);
            date.Write(stream);
            break;
        }
        case kxLongField: stream.WriteLong(GetLong(uwFieldIndex)); break;
        case kxBooleanField: stream.WriteBool(GetBoolean(uwFieldIndex)); break;
        case kxShortField: stream.WriteShort(GetShort(uwFieldIndex)); break;
        case kxTimeField: {
            KxTime time;
            GetTime(uwFieldIndex, time);
            time.Write(stream);
            break;
        }
        case kxUnsignedShortField: stream.WriteUnsignedShort(GetUnsignedShort(uwFieldIndex)); break;
        case kxUnsignedLongField: stream.WriteUnsignedLong(GetUnsignedLong(uwFieldIndex)); break;
        case kxBinaryField: {
            KxResizableChunk buffer = ZeroedBlock(length);
            GetBinary(uwFieldIndex, buffer.GetData());
            if (length > 0) stream.Write(buffer.GetData(), length);
            break;
        }
        default: KxGenerateException("Unknown field type", kFileRecord);
        }
    KX_CATCH_STD("WriteField()", kFileRecord)
}

// Reads one field in the form WriteField writes and stores it through the matching putter. A
// failure partway through can leave earlier bytes taken from the stream.
void KxFileRecord::ReadField(KxInputStreamInterface& stream, uint16_t uwFieldIndex) {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        uint32_t length = LengthOf(GetFieldLength(uwFieldIndex));
        switch (GetFieldType(uwFieldIndex)) {
        case kxNumberField:
        case kxCurrencyField: PutNumber(uwFieldIndex, stream.ReadDouble()); break;
        case kxTimestampField: {
            KxTimestamp timestamp;
            timestamp.Read(stream);
            PutTimestamp(uwFieldIndex, timestamp);
            break;
        }
        case kxAlphaField: {
            // Up to the field length, or up to the 0 byte that ends a shorter text; the end of
            // the stream before either is a damaged form.
            KxResizableChunk buffer = ZeroedBlock(length + 1);
            char* p = TextOf(buffer);
            // Reading byte by byte stops right after a 0 byte, so no byte past it is taken from
            // the stream.
            for (uint32_t i = 0; i < length; ++i) {
                stream.Read(p + i, 1, true);
                if (p[i] == '\0') break;
            }
            PutAlpha(uwFieldIndex, p);
            break;
        }
        case kxBlobField: {
            // The size read from the stream sets how many bytes blob.Read takes.
            uint32_t size = stream.ReadUnsignedLong();
            KxBlob blob;
            blob.Read(stream, size);
            PutBLOB(uwFieldIndex, blob);
            break;
        }
        case kxDateField: {
            KxDate date;
            date.Read(stream);
            PutDate(uwFieldIndex, date);
            break;
        }
        case kxLongField: PutLong(uwFieldIndex, stream.ReadLong()); break;
        case kxBooleanField: PutBoolean(uwFieldIndex, stream.ReadBool()); break;
        case kxShortField: PutShort(uwFieldIndex, stream.ReadShort()); break;
        case kxTimeField: {
            KxTime time;
            time.Read(stream);
            PutTime(uwFieldIndex, time);
            break;
        }
        case kxUnsignedShortField:
            PutUnsignedShort(uwFieldIndex, stream.ReadUnsignedShort());
            break;
        case kxUnsignedLongField: PutUnsignedLong(uwFieldIndex, stream.ReadUnsignedLong()); break;
        case kxBinaryField: {
            KxResizableChunk buffer = ZeroedBlock(length);
            if (length > 0) stream.Read(buffer.GetData(), length, true);
            PutBinary(uwFieldIndex, buffer.GetData());
            break;
        }
        default: KxGenerateException("Unknown field type", kFileRecord);
        }
    KX_CATCH_STD("ReadField()", kFileRecord)
}

// Writes the blank vector, then each non-blank field in field order; a blank field takes only its
// bit. With 3 fields and field 1 blank, the bytes are the vector 0x02, then fields 0 and 2.
void KxFileRecord::RawSerialWrite(KxOutputStreamInterface& stream) const {
    KX_TRY
        WriteBlankVector(stream);
        for (uint16_t i = 0; i < GetFieldCount(); ++i)
            if (!GetIsBlank(i)) WriteField(stream, i);
    KX_CATCH("RawSerialWrite()", kFileRecord)
}

// The vector is read and checked before the snapshot, so a damaged vector changes nothing. After
// that, blank fields are cleared and the others read in order, and any failure restores the stored
// form.
void KxFileRecord::RawSerialRead(KxInputStreamInterface& stream) {
    KX_TRY
        KxVector<uint8_t> blanks;
        ReadBlankVector(stream, blanks);
        RawSnapshot snapshot(*this);
        try {
            // ReadBlankVector gives exactly GetFieldCount entries, so both bounds agree.
            for (uint16_t i = 0; i < GetFieldCount() && i < static_cast<size_t>(blanks.size());
                 ++i) {
                if (blanks[i] != 0)
                    PutBlank(i);
                else
                    ReadField(stream, i);
            }
        } catch (...) {
            snapshot.Restore(*this);
            throw;
        }
    KX_CATCH_STD("RawSerialRead()", kFileRecord)
}

// ---------------------------------------------------------------------------------------------
// KxFileRecord: conversions to other types

namespace {

// The field's text with trailing blanks stripped, for the conversions from Alpha.
KxString AlphaText(const KxFileRecord& record, uint16_t uwFieldIndex) {
    // One extra byte keeps a text that fills the field terminated.
    KxResizableChunk buffer = ZeroedBlock(LengthOf(record.GetFieldLength(uwFieldIndex)) + 1);
    record.GetAlpha(uwFieldIndex, TextOf(buffer), static_cast<uint32_t>(buffer.GetSize()), true);
    return KxString(TextOf(buffer));
}

// Converts with AlphaToField; any failure is reported as the target type's own message.
template <typename T>
T FromAlpha(const KxFileRecord& record, uint16_t uwFieldIndex, char cTarget, const char* sTarget) {
    // AlphaToField skips any leading blanks. A text that does not parse or fit, such as "70000"
    // for a SHORT, is reported as "Alpha field has value of "70000"; does not fit in a SHORT".
    KxString text = AlphaText(record, uwFieldIndex);
    T value{};
    try {
        KxFileRecord::AlphaToField(&value, text.GetCString(), cTarget);
    } catch (KxMalformedDataException&) {
        // Only malformed-data failures are reworded here; any other exception passes through
        // unchanged.
        KxGenerateException("Alpha field has value of \"%s\"; does not fit in %s", kFileRecord,
                            text.GetCString(), sTarget);
    }
    return value;
}

// Used when the field's type, or its blank state, has no conversion to the target.
[[noreturn]] void ThrowCannotConvert(char type, const char* sTarget) {
    KxGenerateException("Cannot convert field of type '%c' to %s", kFileRecord, type, sTarget);
}

// A value that the target type cannot hold, in the words of the field's own type.
[[noreturn]] void ThrowDoesNotFit(double v, const char* sTarget) {
    // %e shows the number in exponent form, e.g. 4.000000e+10.
    KxGenerateException("Number field has value of %e; does not fit in %s", kFileRecord, v,
                        sTarget);
}
[[noreturn]] void ThrowDoesNotFit(int32_t v, const char* sTarget) {
    KxGenerateException("Long field has value of %ld; does not fit in %s", kFileRecord,
                        static_cast<long>(v), sTarget);
}
[[noreturn]] void ThrowDoesNotFit(int16_t v, const char* sTarget) {
    KxGenerateException("Short field has value of %hd; does not fit in %s", kFileRecord, v,
                        sTarget);
}
[[noreturn]] void ThrowDoesNotFit(uint32_t v, const char* sTarget) {
    KxGenerateException("Unsigned Long field has value of %lu; too large for %s", kFileRecord,
                        static_cast<unsigned long>(v), sTarget);
}
[[noreturn]] void ThrowDoesNotFit(uint16_t v, const char* sTarget) {
    KxGenerateException("Unsigned Short field has value of %hu; too large for %s", kFileRecord, v,
                        sTarget);
}

// The value as the target type; a number is cut toward zero when it lies strictly between one
// below the target's least value and one above its greatest.
template <typename T, typename V> T Converted(V value, const char* sTarget) {
    // A double target takes any source value by a plain cast.
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        bool fits;
        // An open interval around the target's range: for int16_t, -32768.9 fits and is cut to
        // -32768, 32767.99 gives 32767, and 32768.0 fails. A NaN fails every comparison and so
        // does not fit.
        if constexpr (std::is_floating_point_v<V>)
            fits = value > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
                   value < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        else
            fits = std::in_range<T>(value);
        // An integer source is compared exactly through std::in_range: an Unsigned Long of
        // 4000000000 fails for a LONG with "too large for a LONG".
        if (!fits) ThrowDoesNotFit(value, sTarget);
        return static_cast<T>(value);
    }
}

// Every cross-type getter: a blank field of a type that holds numbers or text reads as the
// target's blank value; any other field converts from its own type.
template <typename T>
T FieldAs(const KxFileRecord& record, uint16_t uwFieldIndex, T blank, char cTarget,
          const char* sTarget) {
    // Shared by the numeric getters below; each passes its target's blank sentinel and the type
    // letter used to parse Alpha text.
    record.CheckFieldIndexRange(uwFieldIndex);
    char type = record.GetFieldType(uwFieldIndex);
    if (record.GetIsBlank(uwFieldIndex)) {
        // Only these types read as the target's blank sentinel when blank. A blank Date, Time,
        // Timestamp, Currency, Blob or Binary field fails instead.
        if (type == kxAlphaField || type == kxNumberField || type == kxLongField ||
            type == kxShortField || type == kxUnsignedLongField || type == kxUnsignedShortField ||
            type == kxBooleanField)
            return blank;
        ThrowCannotConvert(type, sTarget);
    }
    switch (type) {
    case kxAlphaField: return FromAlpha<T>(record, uwFieldIndex, cTarget, sTarget);
    case kxNumberField: return Converted<T>(record.GetNumber(uwFieldIndex), sTarget);
    case kxLongField: return Converted<T>(record.GetLong(uwFieldIndex), sTarget);
    case kxShortField: return Converted<T>(record.GetShort(uwFieldIndex), sTarget);
    case kxUnsignedLongField: return Converted<T>(record.GetUnsignedLong(uwFieldIndex), sTarget);
    case kxUnsignedShortField:
        return Converted<T>(record.GetUnsignedShort(uwFieldIndex), sTarget);
    // A Boolean reads as 1 or 0, which fits every target.
    case kxBooleanField: return static_cast<T>(record.GetBoolean(uwFieldIndex) ? 1 : 0);
    // The remaining types, Currency among them, cannot convert even when they hold a value.
    default: ThrowCannotConvert(type, sTarget);
    }
}

} // namespace

// Only a Boolean field is accepted, with no conversion; a blank one reads as false.
bool KxFileRecord::GetFieldAsBoolean(uint16_t uwFieldIndex) const {
    KX_TRY
        CheckFieldIndexRange(uwFieldIndex);
        char type = GetFieldType(uwFieldIndex);
        if (type != kxBooleanField) ThrowCannotConvert(type, "a BOOLEAN");
        return !GetIsBlank(uwFieldIndex) && GetBoolean(uwFieldIndex);
    KX_CATCH("GetFieldAsBoolean()", kFileRecord)
}

// Examples: a Number of 3.9 gives 3, an Alpha " 12" gives 12, and a blank Short gives kxBlankLong.
int32_t KxFileRecord::GetFieldAsLong(uint16_t uwFieldIndex) const {
    KX_TRY
        return FieldAs<int32_t>(*this, uwFieldIndex, kxBlankLong, kxLongField, "a LONG");
    KX_CATCH("GetFieldAsLong()", kFileRecord)
}

// Every accepted source fits a double, so only Alpha text that is not a valid number can fail.
double KxFileRecord::GetFieldAsNumber(uint16_t uwFieldIndex) const {
    KX_TRY
        return FieldAs<double>(*this, uwFieldIndex, kxBlankNumber, kxNumberField, "a NUMBER");
    KX_CATCH("GetFieldAsNumber()", kFileRecord)
}

// A Long of 40000 fails as "does not fit in a SHORT"; a Number of -3.5 gives -3.
int16_t KxFileRecord::GetFieldAsShort(uint16_t uwFieldIndex) const {
    KX_TRY
        return FieldAs<int16_t>(*this, uwFieldIndex, kxBlankShort, kxShortField, "a SHORT");
    KX_CATCH("GetFieldAsShort()", kFileRecord)
}

// A Long of -1 fails, while a Number of -0.5 lies above -1 and gives 0.
uint32_t KxFileRecord::GetFieldAsUnsignedLong(uint16_t uwFieldIndex) const {
    KX_TRY
        return FieldAs<uint32_t>(*this, uwFieldIndex, kxBlankUnsignedLong, kxUnsignedLongField,
                                 "an UNSIGNED LONG");
    KX_CATCH("GetFieldAsUnsignedLong()", kFileRecord)
}

// A Long of 65536 fails; an Unsigned Long of 65535 fits.
uint16_t KxFileRecord::GetFieldAsUnsignedShort(uint16_t uwFieldIndex) const {
    KX_TRY
        return FieldAs<uint16_t>(*this, uwFieldIndex, kxBlankUnsignedShort,
                                 kxUnsignedShortField, "an UNSIGNED SHORT");
    KX_CATCH("GetFieldAsUnsignedShort()", kFileRecord)
}
