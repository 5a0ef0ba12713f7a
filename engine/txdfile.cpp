/*
 * Reads and writes a data set stored as fixed-length text lines, one record per line, each ending
 * in CR, LF or CRLF, with the field layout in a structure file. TXDRec holds one line and turns
 * typed values into blank-padded text at the fields' byte offsets and back; its bytes are either
 * its own or borrowed from the data file while it is read in place. TXDFile measures the line
 * length and line end kind from the file's first lines, places record n at (n - 1) times the line
 * length, and shifts lines on insert and delete. It keeps a blob field map and blob reference
 * counts in step with the records, and rewrites the whole file through a replacement when the
 * scrambling password changes.
 */
#include "txdfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "kxfield.h"
#include "kxini.h"
#include "kxreplace.h"
#include "kxtimestamp.h"

namespace {

constexpr const char* kRec = "TXDRec";
constexpr const char* kTXD = "TXDFile";
constexpr const char* kTXDType = "TXDFileType";
constexpr const char* kFileInfo = "FileInfo";

// The numeric readers take the field through a buffer of this size.
constexpr uint32_t kNumericBuffer = 32;
// GetBLOB reads the blob number and the inline text through buffers of these sizes.
constexpr uint32_t kBlobIndexBuffer = 254;
constexpr uint32_t kBlobTextBuffer = 255;

// Only ASCII 0x20 to 0x7E count; PutBLOB keeps a value inline only when every byte it scans
// passes.
bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The name with its extension replaced by sExtension.
KxString WithExtension(const char* sFileName, const char* sExtension) {
    KxFileName name(sFileName);
    name.SetExtension(sExtension);
    return KxString(name.GetFullPath());
}

// The line end bytes of a kind.
const char* LineEnd(int16_t wEOLType) {
    // Any value other than kxEOLCR or kxEOLLF gives CRLF.
    switch (wEOLType) {
        case kxEOLCR: return "\r";
        case kxEOLLF: return "\n";
        default: return "\r\n";
    }
}

// The largest offset plus length over the fields, with negative lengths counted as 0, and 0 for no
// fields. Fields at 0 with length 10 and at 10 with length 5 give 15.
int32_t LastFieldEnd(const KxPointerVector<KxField>& fields) {
    int32_t last = 0;
    for (const KxField* field : fields)
        last = std::max(last, static_cast<int32_t>(field->GetByteOffset()) +
                                  std::max<int32_t>(field->GetLength(), 0));
    return last;
}

// Base 10 after leading white space, stopping at the first character that is not part of the
// number; text without a number gives 0.
int64_t ParseInteger(const char* text) { return static_cast<int64_t>(strtoll(text, nullptr, 10)); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TXDRec

TXDRec::TXDRec(const KxPointerVector<KxField>* pFields, KxBlobFile* pBlobFile,
               int32_t lLineLength, int16_t wEOLType)
    : KxFileRecord(pFields, pBlobFile), m_eolType(wEOLType), m_lineLength(lLineLength) {
    // Refuses an end kind outside CR..CRLF, and a line too short for its own terminator or longer
    // than the largest record plus two terminator bytes. It then puts the terminator after the
    // data part.
    KX_TRY
        if (wEOLType < kxEOLCR || wEOLType > kxEOLCRLF)
            KxGenerateException("Invalid EOL flag", kRec);
        if (lLineLength < EOLLength(wEOLType) || lLineLength > TXDFile::kxMaxRecordLength + 2)
            KxGenerateException("Invalid line length %d", kRec, static_cast<int>(lLineLength));
        m_line.ResizeChunk(lLineLength, true, ' ');
        SetLineEnd();
    KX_CATCH("Constructor", kRec)
}

// Copies the base, the line chunk and the layout; when the source is borrowed, its borrowed bytes
// are then copied over the line.
TXDRec::TXDRec(const TXDRec& other)
    : KxFileRecord(other), m_line(other.m_line), m_eolType(other.m_eolType),
      m_lineLength(other.m_lineLength) {
    // A copy owns its line: it may outlive the file's map.
    if (other.m_borrowed != nullptr)
        memcpy(m_line.GetData(), other.m_borrowed, static_cast<size_t>(m_lineLength));
}

// Turns a borrowed line into an owned one by copying the borrowed bytes in. It expects a borrowed
// line, which EndInPlace checks before calling it.
void TXDRec::Own() {
    const char* borrowed = m_borrowed;
    m_borrowed = nullptr;
    memcpy(m_line.GetData(), borrowed, static_cast<size_t>(m_lineLength));
}

TXDRec::~TXDRec() = default;

TXDRec* TXDRec::Clone() const {
    KX_TRY
        return new TXDRec(*this);
    KX_CATCH_STD("Clone()", kRec)
}

// Writes the kind's one or two terminator bytes right after the data part.
void TXDRec::SetLineEnd() {
    memcpy(Line() + GetDataLength(), LineEnd(m_eolType), static_cast<size_t>(EOLLength(m_eolType)));
}

// True when the bytes after the data part are this kind's terminator; ReadLine uses it to find
// lines of another length.
bool TXDRec::HasLineEnd() const {
    return memcmp(GetLine() + GetDataLength(), LineEnd(m_eolType),
                  static_cast<size_t>(EOLLength(m_eolType))) == 0;
}

// A field that reaches into the line end or past it would have its reads and writes leave the
// line; it is refused instead.
int32_t TXDRec::FieldOffset(uint16_t uwFieldIndex, int32_t lMinimum) const {
    const KxField& field = GetFieldDefinition(uwFieldIndex);
    int32_t offset = field.GetByteOffset();
    // lMinimum raises the checked length for types written at a fixed width, such as the 9
    // characters of a time, so that even a shorter field has room for them. With a data length of
    // 20, offset 15 with length 5 fits, and offset 16 throws.
    int32_t length = std::max<int32_t>(field.GetLength(), lMinimum);
    if (field.GetLength() < 0 || offset + length > GetDataLength())
        KxGenerateException("Field %d (offset %d, length %d) reaches past the end of the line "
                            "(%d characters)",
                            kRec, static_cast<int>(uwFieldIndex), static_cast<int>(offset),
                            static_cast<int>(length), static_cast<int>(GetDataLength()));
    return offset;
}

// Blanks the data part only; the terminator stays.
void TXDRec::Clear() { memset(Line(), ' ', static_cast<size_t>(GetDataLength())); }

// Copies the field into pBuffer, which must hold its length plus a NUL. With stripTrailingBlanks
// the trailing blanks become NULs, so a blank field reads as an empty string.
char* TXDRec::GetAlpha(uint16_t uwFieldIndex, char* pBuffer, uint32_t ulBufferLength,
                       bool stripTrailingBlanks) const {
    KX_TRY
        int32_t length = GetFieldDefinition(uwFieldIndex).GetLength();
        if (pBuffer == nullptr) KxGenerateException("Invalid (null) parameter", kRec);
        if (length < 0 || ulBufferLength < static_cast<uint32_t>(length) + 1)
            KxGenerateException(
                "Buffer %d too small in GetAlpha() of TXDRec; need buffer length of %d", kRec,
                static_cast<int>(ulBufferLength), static_cast<int>(length + 1));
        int32_t offset = FieldOffset(uwFieldIndex);
        memcpy(pBuffer, GetLine() + offset, static_cast<size_t>(length));
        pBuffer[length] = '\0';
        if (stripTrailingBlanks)
            for (int32_t i = length - 1; i >= 0 && pBuffer[i] == ' '; --i) pBuffer[i] = '\0';
        return pBuffer;
    KX_CATCH("GetAlpha()", kRec)
}

// Always throws: this file kind keeps only text.
void TXDRec::GetBinary(uint16_t uwFieldIndex, void* pDest) const {
    KX_TRY
        KxGenerateException("TXDFiles do not support BINARY fields", kRec);
    KX_CATCH("GetBinary()", kRec)
}

// True when every character of the field is a blank; a zero-length field counts as blank.
bool TXDRec::GetIsBlank(uint16_t uwFieldIndex) const {
    KX_TRY
        int32_t offset = FieldOffset(uwFieldIndex);
        int32_t length = GetFieldDefinition(uwFieldIndex).GetLength();
        const char* p = GetLine() + offset;
        for (int32_t i = 0; i < length; ++i)
            if (p[i] != ' ') return false;
        return true;
    KX_CATCH("GetIsBlank()", kRec)
}

// Goes through a 32-byte buffer, so GetAlpha refuses a numeric field wider than 31 characters.
void TXDRec::GetNumericText(uint16_t uwFieldIndex, char* pBuffer) const {
    GetAlpha(uwFieldIndex, pBuffer, kNumericBuffer, true);
}

// False for a blank field or for text that is exactly 0 after leading blanks; any other text, even
// 00 or 0.0, is true.
bool TXDRec::GetBoolean(uint16_t uwFieldIndex) const {
    KX_TRY
        char text[kNumericBuffer];
        GetNumericText(uwFieldIndex, text);
        const char* s = text;
        while (*s == ' ') ++s;
        return *s != '\0' && strcmp(s, "0") != 0;
    KX_CATCH("GetBoolean()", kRec)
}

// A blank field gives the blank marker. Otherwise text after the number is ignored and the value
// is clamped into range, so 99999999999 reads as INT32_MAX.
int32_t TXDRec::GetLong(uint16_t uwFieldIndex) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) return kxBlankLong;
        char text[kNumericBuffer];
        GetNumericText(uwFieldIndex, text);
        return static_cast<int32_t>(std::clamp<int64_t>(ParseInteger(text), INT32_MIN, INT32_MAX));
    KX_CATCH("GetLong()", kRec)
}

// Negative text clamps to 0 instead of wrapping.
uint32_t TXDRec::GetUnsignedLong(uint16_t uwFieldIndex) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) return kxBlankUnsignedLong;
        char text[kNumericBuffer];
        GetNumericText(uwFieldIndex, text);
        return static_cast<uint32_t>(std::clamp<int64_t>(ParseInteger(text), 0, UINT32_MAX));
    KX_CATCH("GetUnsignedLong()", kRec)
}

int16_t TXDRec::GetShort(uint16_t uwFieldIndex) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) return kxBlankShort;
        char text[kNumericBuffer];
        GetNumericText(uwFieldIndex, text);
        return static_cast<int16_t>(std::clamp<int64_t>(ParseInteger(text), INT16_MIN, INT16_MAX));
    KX_CATCH("GetShort()", kRec)
}

// The same clamping as GetUnsignedLong, into 0..UINT16_MAX.
uint16_t TXDRec::GetUnsignedShort(uint16_t uwFieldIndex) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) return kxBlankUnsignedShort;
        char text[kNumericBuffer];
        GetNumericText(uwFieldIndex, text);
        return static_cast<uint16_t>(std::clamp<int64_t>(ParseInteger(text), 0, UINT16_MAX));
    KX_CATCH("GetUnsignedShort()", kRec)
}

// strtod with no range check; text that is not a number gives 0.
double TXDRec::GetNumber(uint16_t uwFieldIndex) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) return kxBlankNumber;
        char text[kNumericBuffer];
        GetNumericText(uwFieldIndex, text);
        return strtod(text, nullptr);
    KX_CATCH("GetNumber()", kRec)
}

// The whole field, trailing blanks kept, goes to KxDate through a buffer sized to the field.
void TXDRec::GetDate(uint16_t uwFieldIndex, KxDate& date) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) {
            date = KxDate();
            return;
        }
        int32_t length = GetFieldDefinition(uwFieldIndex).GetLength();
        KxResizableChunk text(length + 1, '\0');
        GetAlpha(uwFieldIndex, text.AsPtrAtOffset<char>(0), static_cast<uint32_t>(length + 1),
                 false);
        date.SetCString(text.AsPtrAtOffset<char>(0));
    KX_CATCH_STD("GetDate()", kRec)
}

// Reads exactly 9 characters from the field's start; FieldOffset makes sure those 9 lie within the
// data part even when the field is shorter.
void TXDRec::GetTime(uint16_t uwFieldIndex, KxTime& time) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) {
            time = KxTime();
            return;
        }
        int32_t offset = FieldOffset(uwFieldIndex, 9);
        char text[10];
        memcpy(text, GetLine() + offset, 9);
        text[9] = '\0';
        time.SetCString(text);
    KX_CATCH("GetTime()", kRec)
}

// Like GetTime, with kxTextLength characters.
void TXDRec::GetTimestamp(uint16_t uwFieldIndex, KxTimestamp& timestamp) const {
    KX_TRY
        if (GetIsBlank(uwFieldIndex)) {
            timestamp = KxTimestamp();
            return;
        }
        int32_t offset = FieldOffset(uwFieldIndex, KxTimestamp::kxTextLength);
        char text[KxTimestamp::kxTextLength + 1];
        memcpy(text, GetLine() + offset, KxTimestamp::kxTextLength);
        text[KxTimestamp::kxTextLength] = '\0';
        timestamp.SetCString(text);
    KX_CATCH("GetTimestamp()", kRec)
}

// Blanks the field and copies the text, left-justified, to its start. CR and LF are refused
// because they would read as a line end. A null text writes blanks, and a text longer than the
// field throws after the field has already been blanked.
void TXDRec::PutAlpha(uint16_t uwFieldIndex, const char* pText) {
    KX_TRY
        int32_t offset = FieldOffset(uwFieldIndex);
        int32_t length = GetFieldDefinition(uwFieldIndex).GetLength();
        if (pText == nullptr) pText = "";
        if (strchr(pText, '\r') != nullptr || strchr(pText, '\n') != nullptr)
            KxGenerateException("TXD files do not support embedded returns in ALPHA fields", kRec);
        memset(Line() + offset, ' ', static_cast<size_t>(length));
        size_t n = strlen(pText);
        if (n > static_cast<size_t>(length))
            KxGenerateException(
                "String \"%s\" of length %d too large in PutAlpha() of TXDRec; max length %d", kRec,
                pText, static_cast<int>(n), static_cast<int>(length));
        memcpy(Line() + offset, pText, n);
    KX_CATCH("PutAlpha()", kRec)
}

void TXDRec::PutBinary(uint16_t uwFieldIndex, const void* pBytes) {
    KX_TRY
        KxGenerateException("TXDFiles do not support BINARY fields", kRec);
    KX_CATCH("PutBinary()", kRec)
}

void TXDRec::PutBlank(uint16_t uwFieldIndex) {
    KX_TRY
        const KxField& field = GetFieldDefinition(uwFieldIndex);
        int32_t offset = field.GetByteOffset();
        int32_t end = std::min(offset + std::max<int32_t>(field.GetLength(), 0), GetDataLength());
        if (end > offset) memset(Line() + offset, ' ', static_cast<size_t>(end - offset));
    KX_CATCH("PutBlank()", kRec)
}

// Formats into a string and ends the argument list on both paths. It then drops trailing blanks,
// so the callers' %- padding does not count against the field length.
void TXDRec::PutFormatted(uint16_t uwFieldIndex, const char* pFormat, ...) {
    KxString text;
    va_list args;
    va_start(args, pFormat);
    try {
        text.vprintf(pFormat, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    text.DeblankTrailing();
    PutAlpha(uwFieldIndex, text);
}

void TXDRec::PutBoolean(uint16_t uwFieldIndex, bool value) {
    KX_TRY
        PutAlpha(uwFieldIndex, value ? "1" : "0");
    KX_CATCH("PutBoolean()", kRec)
}

// 42 formats as 42 followed by eight blanks, which leaves 42, so a two-character field takes it.
void TXDRec::PutLong(uint16_t uwFieldIndex, int32_t lValue) {
    KX_TRY
        PutFormatted(uwFieldIndex, "%-10d", static_cast<int>(lValue));
    KX_CATCH("PutLong()", kRec)
}

// Unsigned, so that values above the signed range keep their digits.
void TXDRec::PutUnsignedLong(uint16_t uwFieldIndex, uint32_t ulValue) {
    KX_TRY
        PutFormatted(uwFieldIndex, "%-10u", static_cast<unsigned>(ulValue));
    KX_CATCH("PutUnsignedLong()", kRec)
}

void TXDRec::PutShort(uint16_t uwFieldIndex, int16_t value) {
    KX_TRY
        PutFormatted(uwFieldIndex, "%-6d", static_cast<int>(value));
    KX_CATCH("PutShort()", kRec)
}

void TXDRec::PutUnsignedShort(uint16_t uwFieldIndex, uint16_t uwValue) {
    KX_TRY
        PutFormatted(uwFieldIndex, "%-6d", static_cast<int>(uwValue));
    KX_CATCH("PutUnsignedShort()", kRec)
}

// Left-justified with the field's precision: length 8, precision 2 and value 3.14159 write 3.14.
void TXDRec::PutNumber(uint16_t uwFieldIndex, double value) {
    KX_TRY
        const KxField& field = GetFieldDefinition(uwFieldIndex);
        // A damaged precision must not make an invalid conversion.
        int precision = std::clamp<int>(field.GetPrecision(), 0, 60);
        int width = std::max<int>(field.GetLength() - precision, 0);
        KxString text;
        text.printf("%-*.*f", width, precision, value);
        text.DeblankTrailing();
        PutAlpha(uwFieldIndex, text);
    KX_CATCH("PutNumber()", kRec)
}

// Only the first 8 characters of the date text are kept.
void TXDRec::PutDate(uint16_t uwFieldIndex, const KxDate& date) {
    KX_TRY
        KxString text(date.GetText());
        text.Truncate(8);
        PutAlpha(uwFieldIndex, text);
    KX_CATCH("PutDate()", kRec)
}

// Writes 9 characters of the time text over the field's start, with no blanking or padding.
void TXDRec::PutTime(uint16_t uwFieldIndex, const KxTime& time) {
    KX_TRY
        int32_t offset = FieldOffset(uwFieldIndex, 9);
        memcpy(Line() + offset, time.GetCString(), 9);
    KX_CATCH("PutTime()", kRec)
}

// As PutTime, with kxTextLength characters.
void TXDRec::PutTimestamp(uint16_t uwFieldIndex, const KxTimestamp& timestamp) {
    KX_TRY
        int32_t offset = FieldOffset(uwFieldIndex, KxTimestamp::kxTextLength);
        memcpy(Line() + offset, timestamp.GetCString(), KxTimestamp::kxTextLength);
    KX_CATCH("PutTimestamp()", kRec)
}

// The blob readers take the field as GetAlpha gives it into a buffer of 254 bytes. They read the
// line in place when GetAlpha would succeed; otherwise GetAlpha itself runs and reports why not.
inline const char* TXDRec::BlobFieldBytes(uint16_t uwFieldIndex, int32_t& lLength) const {
    const KxPointerVector<KxField>* fields = GetFields();
    // Every case GetAlpha would refuse returns nullptr and sends the caller to GetAlpha: no
    // fields, another base index, an index out of range, a null field, a length of 254 or more, or
    // a field past the data part.
    if (fields == nullptr || fields->GetBaseIndex() != 0 || uwFieldIndex >= fields->size())
        return nullptr;
    const KxField* field = (*fields)[uwFieldIndex];
    if (field == nullptr) return nullptr;
    int32_t length = field->GetLength();
    int32_t offset = field->GetByteOffset();
    if (length < 0 || length + 1 > static_cast<int32_t>(kBlobIndexBuffer) ||
        offset + length > GetDataLength())
        return nullptr;
    lLength = length;
    return GetLine() + offset;
}

// The number in the first eight characters of the field text, read as strtol reads it: leading
// white space, a sign, decimal digits; 0 when there are none. A NUL ends the text.
inline int32_t TXDRec::ParseBlobNumber(const char* pText, int32_t lLength) {
    // Scans no more than kxBlobNumberWidth characters; the digits end at the first character that
    // is not one.
    const char* p = pText;
    const char* end = pText + std::min<int32_t>(lLength, kxBlobNumberWidth);
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int32_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

// The fast path reads the number straight from the line. Otherwise GetAlpha copies the field, the
// text is cut at the number's width, and strtol reads it.
int32_t TXDRec::GetBLOBIndex(uint16_t uwFieldIndex) const {
    KX_TRY
        int32_t length = 0;
        if (const char* bytes = BlobFieldBytes(uwFieldIndex, length))
            return ParseBlobNumber(bytes, length);
        char text[kBlobIndexBuffer];
        GetAlpha(uwFieldIndex, text, kBlobIndexBuffer, true);
        text[kxBlobNumberWidth] = '\0';
        return static_cast<int32_t>(strtol(text, nullptr, 10));
    KX_CATCH("GetBLOBIndex()", kRec)
}

void TXDRec::GetBLOB(uint16_t uwFieldIndex, KxBlob& blob) const {
    KX_TRY
        BlobText(uwFieldIndex, blob, false);
    KX_CATCH("GetBLOB()", kRec)
}

// Returns a view of the inline text in the line, or of the blob file's text up to a NUL; spare
// holds the bytes when the view cannot point into the line.
std::string_view TXDRec::GetBLOBText(uint16_t uwFieldIndex, KxBlob& spare) const {
    KX_TRY
        return BlobText(uwFieldIndex, spare, true);
    KX_CATCH("GetBLOB()", kRec)
}


// The field holds a number in its first kxBlobNumberWidth characters. A number of 1 or more names
// a blob in the blob file; any other number means the value follows inline. inPlace asks for a
// view instead of a filled blob. A field of 0, seven blanks, hello and three blanks gives the
// inline text hello.
std::string_view TXDRec::BlobText(uint16_t uwFieldIndex, KxBlob& blob, bool inPlace) const {
        KxBlobFile* blobFile = GetBlobFile();
        if (blobFile == nullptr) KxGenerateException("No BLOB file pointer available.", kRec);
        int32_t length = 0;
        const char* bytes = BlobFieldBytes(uwFieldIndex, length);
        char local[kBlobTextBuffer];
        int32_t number;
        if (bytes != nullptr) {
            number = ParseBlobNumber(bytes, length);
        } else {
            // Through GetAlpha's buffers, which refuse the field with their message.
            number = GetBLOBIndex(uwFieldIndex);
            // Only an inline value needs the text; GetAlpha strips the trailing blanks into the
            // local buffer.
            if (number < 1) {
                GetAlpha(uwFieldIndex, local, kBlobTextBuffer, true);
                bytes = local;
                length = static_cast<int32_t>(strlen(local));
            }
        }
        // A stored blob: either a view of its text up to a NUL, or the blob filled and an empty
        // view returned.
        if (number >= 1) {
            if (inPlace) return KxBlob::UpToNul(blobFile->GetBlobText(number, blob));
            blobFile->GetBlob(number, blob);
            return {};
        }
        // The text after the number, without trailing blanks and up to a NUL.
        size_t end = static_cast<size_t>(std::max<int32_t>(length, 0));
        // Blob fields are wide and mostly padding: eight blanks at a time.
        constexpr uint64_t kBlanks = 0x2020202020202020ULL;
        // Each whole blank word is dropped at once, and the byte loop below trims the rest.
        for (uint64_t word; end >= 8; end -= 8) {
            memcpy(&word, bytes + end - 8, 8);
            if (word != kBlanks) break;
        }
        while (end > 0 && bytes[end - 1] == ' ') --end;
        // Text past a NUL is not part of the value.
        if (const void* nul = memchr(bytes, '\0', end))
            end = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
        size_t width = static_cast<size_t>(kxBlobNumberWidth);
        std::string_view text;
        // Text no longer than the number's width leaves the value empty.
        if (end > width) text = std::string_view(bytes + width, end - width);
        // The line's own bytes can be handed over; the local copy of the text cannot.
        if (inPlace && bytes != local) return text;
        if (!text.empty())
            blob.SetText(text.data(), static_cast<uint32_t>(text.size()));
        else
            blob.SetBlob(nullptr, 0);
        // Without inPlace the result is an empty view, and the value is in blob.
        return inPlace ? blob.GetTextView() : std::string_view();
}

// Checks the field before anything reaches the blob file, and an empty blob blanks the field. A
// value that fits behind the number and is all printable is kept inline after a zero. Any other
// value is added to the blob file, and the field gets its number plus a preview of the value's
// leading printable bytes.
void TXDRec::PutBLOB(uint16_t uwFieldIndex, const KxBlob& blob) {
    KX_TRY
        KxBlobFile* blobFile = GetBlobFile();
        if (blobFile == nullptr) KxGenerateException("No BLOB file pointer available.", kRec);
        FieldOffset(uwFieldIndex);
        uint32_t size = blob.GetSize();
        if (size == 0) {
            PutBlank(uwFieldIndex);
            return;
        }
        int32_t room =
            std::max<int32_t>(GetFieldDefinition(uwFieldIndex).GetLength() - kxBlobNumberWidth, 0);
        const auto* bytes = static_cast<const unsigned char*>(blob.GetData());
        // Only the bytes that could be shown inline are scanned; unprintable holds the index of
        // the first unprintable one, or -1.
        uint32_t scan = std::min<uint32_t>(size, static_cast<uint32_t>(room));
        int64_t unprintable = -1;
        for (uint32_t i = 0; i < scan && unprintable < 0; ++i)
            if (!IsPrintable(bytes[i])) unprintable = i;

        KxString text;
        // The size must be strictly below the room, so an inline value is always followed by at
        // least one blank.
        if (unprintable < 0 && size < static_cast<uint32_t>(room)) {
            text.printf("%-*d", kxBlobNumberWidth, 0);
            text.Append(KxString(blob.GetText()));
        } else {
            int32_t number = blobFile->AddBlob(new KxBlob(blob));
            text.printf("%-*d", kxBlobNumberWidth, static_cast<int>(number));
            // The preview stops before the first unprintable byte or fills the room; head adds the
            // NUL that Append needs.
            uint32_t preview = unprintable >= 0 ? static_cast<uint32_t>(unprintable)
                                                : static_cast<uint32_t>(room);
            KxResizableChunk head(static_cast<int32_t>(preview) + 1, '\0');
            memcpy(head.GetData(), bytes, preview);
            text.Append(head.AsPtrAtOffset<char>(0));
        }
        PutAlpha(uwFieldIndex, text);
    KX_CATCH_STD("PutBLOB()", kRec)
}

// uwCount 0 means every field, starting from field 0. ppTexts is indexed by field number, not from
// zero: first 3 and count 2 fill ppTexts[3] and ppTexts[4], each through GetAlpha with trailing
// blanks stripped.
void TXDRec::GetAllFields(char** ppTexts, uint16_t uwCount, uint16_t uwFirst,
                          uint32_t ulBufferLength) const {
    KX_TRY
        uint16_t first = uwCount == 0 ? 0 : uwFirst;
        uint32_t count = uwCount == 0 ? GetFieldCount() : uwCount;
        if (static_cast<uint32_t>(first) + count > GetFieldCount())
            KxGenerateException("Attempt to GetFields past end of record", kRec);
        if (ppTexts == nullptr) KxGenerateException("Invalid (null) parameter", kRec);
        for (uint32_t i = first; i < first + count; ++i)
            GetAlpha(static_cast<uint16_t>(i), ppTexts[i], ulBufferLength, true);
    KX_CATCH("GetAllFields()", kRec)
}

// The same ranges and indexing as GetAllFields, with each text going through PutAlpha.
void TXDRec::PutAllFields(const char* const* ppTexts, uint16_t uwCount, uint16_t uwFirst) {
    KX_TRY
        uint16_t first = uwCount == 0 ? 0 : uwFirst;
        uint32_t count = uwCount == 0 ? GetFieldCount() : uwCount;
        if (static_cast<uint32_t>(first) + count > GetFieldCount())
            KxGenerateException("Attempt to PutFields past end of record", kRec);
        if (ppTexts == nullptr) KxGenerateException("Invalid (null) parameter", kRec);
        for (uint32_t i = first; i < first + count; ++i)
            PutAlpha(static_cast<uint16_t>(i), ppTexts[i]);
    KX_CATCH("PutAllFields()", kRec)
}

// The whole line, terminator included.
uint32_t TXDRec::GetBufferLength() const { return static_cast<uint32_t>(m_lineLength); }

// Copies the data part only, so the line's terminator is kept.
void TXDRec::SetRawData(const void* pBytes) {
    KX_TRY
        if (pBytes == nullptr) KxGenerateException("Invalid (null) parameter", kRec);
        memcpy(Line(), pBytes, static_cast<size_t>(GetDataLength()));
    KX_CATCH("SetRawData()", kRec)
}

// Only the data part is copied out, without the terminator.
void TXDRec::GetRawData(void* pDest) const {
    KX_TRY
        if (pDest == nullptr) KxGenerateException("Invalid (null) parameter", kRec);
        memcpy(pDest, GetLine(), static_cast<size_t>(GetDataLength()));
    KX_CATCH("GetRawData()", kRec)
}

// Only the characters before the line end are scrambled: the line ends stay readable, so that
// the line length of a scrambled file can still be checked.
void TXDRec::ReadRecord(KxInputStreamInterface& stream, const char* sPassword) {
    KX_TRY
        // Every byte is read again: a borrowed line need not be copied first.
        m_borrowed = nullptr;
        stream.Read(Line(), static_cast<uint32_t>(m_lineLength), true);
        // A null or empty password means the line is plain text.
        if (sPassword != nullptr && *sPassword != '\0')
            KxUnscramble(Line(), GetDataLength(), sPassword);
    KX_CATCH("ReadRecord()", kRec)
}

// Scrambles a copy, so the record in memory stays readable after the write.
void TXDRec::WriteRecord(KxOutputStreamInterface& stream, const char* sPassword) const {
    KX_TRY
        if (sPassword == nullptr || *sPassword == '\0') {
            stream.Write(GetLine(), static_cast<uint32_t>(m_lineLength));
            return;
        }
        KxResizableChunk copy(m_lineLength);
        memcpy(copy.GetData(), GetLine(), static_cast<size_t>(m_lineLength));
        KxScramble(copy.GetData(), GetDataLength(), sPassword);
        stream.Write(copy.GetData(), static_cast<uint32_t>(m_lineLength));
    KX_CATCH("WriteRecord()", kRec)
}

// ---------------------------------------------------------------------------------------------
// TXDFile: opening and closing

TXDFile::TXDFile(const char* sFileName, uint32_t ulMode, const char* sPassword,
                 const char* sAlternate) {
    // The password is kept before Open, because MeasureDataFile reads m_password.
    KX_TRY
        if (sPassword != nullptr) m_password = sPassword;
        if (sFileName != nullptr) Open(sFileName, ulMode, sPassword, sAlternate);
    KX_CATCH("Constructor", kTXD)
}

// A destructor must not throw, so Close failures are dropped here.
TXDFile::~TXDFile() {
    try {
        Close();
    } catch (...) {
    }
}

void TXDFile::Open(const char* sFileName, uint32_t ulMode, const char* sPassword,
                   const char* sAlternate, KxIniFile* pStructure) {
    KX_TRY
        ulMode &= ~static_cast<uint32_t>(kxIOText);
        OpenSetup(sFileName, ulMode, sPassword, sAlternate, pStructure);
        KxString fileName(GetFileName());

        bool hasBlobs = false;
        for (const KxField* field : m_fields)
            hasBlobs = hasBlobs || field->GetType() == kxBlobField;
        // A blob file is opened only when some field is a blob field.
        if (hasBlobs) OpenBlobFile(fileName, ulMode);

        int32_t last = LastFieldEnd(m_fields);
        // The structure's record length must reach the end of every field.
        if (last > m_recordLength)
            KxGenerateFileException("TXD record length is %d, but last field ends on %d", kTXD,
                                    fileName, static_cast<int>(m_recordLength),
                                    static_cast<int>(last));

        m_data.Close();
        m_data.SetBufferSize(kxDataBufferSize);
        m_data.Open(fileName, ulMode);
        // Measuring sets the line length and end kind that every new record takes, so it runs
        // before any record is made.
        MeasureDataFile();
        CheckFieldsFitLine();
        m_data.Seek64Absolute(0);
        m_currentRecordNumber = 0;
        // Bound before the first record is read, so that the map holds that record's blobs.
        m_blobMap.RebindMap(m_fields);
        // m_mapLine is a spare line: GotoRecord copies each line into it, so the blob map is built
        // only when someone asks for it. A layout that fails on blanks turns this deferral off,
        // and each GotoRecord then builds the map at once.
        m_mapPending = false;
        m_mapLine.reset(GetNewRecord());
        // What fails on a line of blanks fails on every line: the layout is at fault.
        try {
            m_blobMap.SetBlobIDs(*m_mapLine);
            m_mapDeferred = true;
        } catch (KxException&) {
            m_mapDeferred = false;
        }
        OpenFinish();
    KX_CATCH_STD("Open()", kTXD)
}

// Sets the end kind, line length and record count from the data file itself. A scrambled file
// takes them from the structure and checks the end of its first line; any other file uses the
// first line end within its first recordLength + 2 bytes. The end of the second line is checked
// too, and the size must be a whole number of lines.
void TXDFile::MeasureDataFile() {
    KX_TRY
        KxString fileName(GetFileName());
        int64_t size;
        {
            KxIO probe(fileName, kxIORead);
            size = probe.GetFileSize64();
            // An empty file takes CRLF lines; the record count is set here, and the size checks
            // below are skipped.
            if (size == 0) {
                m_eolType = kxEOLCRLF;
                m_lineLength = m_recordLength + 2;
                m_recordCount = 0;
                return;
            }
            int16_t structureKind = m_eolType;
            if (!m_password.IsEmpty() && structureKind >= kxEOLCR && structureKind <= kxEOLCRLF) {
                // Scrambled characters may be CR or LF: the structure file gives the length,
                // and the data must agree with it.
                int32_t length = m_recordLength + TXDRec::EOLLength(structureKind);
                int32_t ending = TXDRec::EOLLength(structureKind);
                char end[2] = {0, 0};
                // A file shorter than one line is refused instead of being read past its end.
                if (size >= length)
                    probe.ReadFrom(length - ending, end, static_cast<uint32_t>(ending), true);
                if (size < length ||
                    memcmp(end, LineEnd(structureKind), static_cast<size_t>(ending)) != 0)
                    KxGenerateLRECLException(
                        "EOL indicator (CR or LF) not found at end of first record.", kTXD,
                        fileName, m_recordLength);
                m_eolType = structureKind;
                m_lineLength = length;
            } else {
                int32_t count = static_cast<int32_t>(std::min<int64_t>(m_recordLength + 2, size));
                KxResizableChunk head(count, '\0');
                probe.ReadFrom(0, head.GetData(), static_cast<uint32_t>(count), true);
                const char* bytes = head.AsPtrAtOffset<char>(0);
                const void* cr = memchr(bytes, '\r', static_cast<size_t>(count));
                const void* lf = memchr(bytes, '\n', static_cast<size_t>(count));
                // The first line end found decides; a CR later in the window than an LF belongs
                // to another line.
                if (cr != nullptr && (lf == nullptr || cr < lf)) {
                    int32_t k = static_cast<int32_t>(static_cast<const char*>(cr) - bytes);
                    // ABC, CR, LF gives CRLF with a line length of 5; a CR followed by anything
                    // else ends a CR line of k + 1 bytes.
                    if (k + 1 < count && bytes[k + 1] == '\n') {
                        m_eolType = kxEOLCRLF;
                        m_lineLength = k + 2;
                    } else {
                        m_eolType = kxEOLCR;
                        m_lineLength = k + 1;
                    }
                } else if (lf != nullptr) {
                    m_eolType = kxEOLLF;
                    m_lineLength = static_cast<int32_t>(static_cast<const char*>(lf) - bytes) + 1;
                } else {
                    KxGenerateLRECLException(
                        "EOL indicator (CR or LF) not found at end of first record.", kTXD,
                        fileName, m_recordLength);
                }
            }

            // Up to three lines are read into a NUL-filled buffer. The second terminator, at 2 *
            // m_lineLength, is checked only when more than one line of bytes comes before the
            // first NUL; the buffer has room for that read either way.
            int32_t window =
                static_cast<int32_t>(std::min<int64_t>(3 * int64_t{m_lineLength}, size));
            KxResizableChunk lines(3 * m_lineLength + 1, '\0');
            probe.ReadFrom(0, lines.GetData(), static_cast<uint32_t>(window), true);
            const char* text = lines.AsPtrAtOffset<char>(0);
            if (strlen(text) > static_cast<size_t>(m_lineLength)) {
                int32_t ending = TXDRec::EOLLength(m_eolType);
                if (m_eolType < kxEOLCR || m_eolType > kxEOLCRLF)
                    KxGenerateException("Unknown EOL type", kTXD);
                if (memcmp(text + 2 * m_lineLength - ending, LineEnd(m_eolType),
                           static_cast<size_t>(ending)) != 0)
                    KxGenerateFileException(
                        "Line termination character not found in second record of %s with line "
                        "length %d.",
                        kTXD, fileName, fileName.GetCString(), static_cast<int>(m_lineLength));
            }
        }

        // A last line cut short (a truncated file, a missing line end) would otherwise be
        // dropped without a word.
        if (size % m_lineLength != 0)
            KxGenerateFileException("The end-of-line indicator is missing from the last record.",
                                    kTXD, fileName);
        // 10 bytes of 5-byte lines are 2 records; 11 bytes would have thrown above.
        int64_t count = size / m_lineLength;
        if (count > INT32_MAX)
            KxGenerateFileException("%s holds more than %d records", kTXD, fileName,
                                    fileName.GetCString(), static_cast<int>(INT32_MAX));
        m_recordCount = static_cast<int32_t>(count);
    KX_CATCH_STD("MeasureDataFile()", kTXD)
}

// The measured line's data part, not the structure's record length, must hold every field.
void TXDFile::CheckFieldsFitLine() const {
    KX_TRY
        int32_t last = LastFieldEnd(m_fields);
        int32_t data = m_lineLength - TXDRec::EOLLength(m_eolType);
        if (last > data)
            KxGenerateFileException("TXD line length is %d, but last field ends on %d", kTXD,
                                    GetFileName(), static_cast<int>(data), static_cast<int>(last));
    KX_CATCH("CheckFieldsFitLine()", kTXD)
}

// Ends in-place reading first, so borrowed records own their bytes before the data file closes.
// Both closes are attempted, and the record state is reset even when one fails; the first failure
// is rethrown afterwards.
void TXDFile::Close() {
    KX_TRY
        EndInPlace();
        std::exception_ptr failure;
        try {
            KxFile::Close();
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            m_data.Close();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        m_currentRecordNumber = 0;
        m_recordCount = 0;
        m_blobMap.Clear();
        m_mapPending = false;
        m_mapDeferred = false;
        m_mapLine.reset();
        if (failure) std::rethrow_exception(failure);
    KX_CATCH_STD("Close()", kTXD)
}

void TXDFile::Flush() {
    KX_TRY
        m_data.Flush();
    KX_CATCH("Flush()", kTXD)
}

// Measures again after flushing, so the record count follows the file's current size.
void TXDFile::Refresh() {
    KX_TRY
        Flush();
        MeasureDataFile();
        KxFile::Refresh();
    KX_CATCH("Refresh()", kTXD)
}

// ---------------------------------------------------------------------------------------------
// Structure file

void TXDFile::ReadStructure(KxIniFile* pStructure) {
    // Uses the given structure or loads the file's own, which owned frees on return.
    KX_TRY
        std::unique_ptr<KxIniFile> owned;
        if (pStructure == nullptr) {
            owned = GetIniFile(GetFileName());
            pStructure = owned.get();
        }
        KxFile::ReadStructure(pStructure);
        KxIniSection& info = *pStructure->GetSection(kFileInfo);

        // Clamped so that an out-of-range count cannot wrap in int16.
        m_numberOfFields = static_cast<int16_t>(
            std::clamp<int32_t>(info.GetInt("NumberOfFields", 0), INT16_MIN, INT16_MAX));
        int32_t recordLength = info.GetInt("RecordLength", 0);
        if (recordLength < 1 || recordLength > kxMaxRecordLength)
            KxGenerateException("Record length (value=%d) is out of range [1..%d]", kTXD,
                                static_cast<int>(recordLength),
                                static_cast<int>(kxMaxRecordLength));
        m_recordLength = static_cast<int16_t>(recordLength);

        // The end kind is the sum of the CR and LF flags; MeasureDataFile relies on it only for a
        // scrambled file.
        int16_t kind = 0;
        if (info.GetString("Use CR", "")[0] == 'Y') kind += kxEOLCR;
        if (info.GetString("Use LF", "")[0] == 'Y') kind += kxEOLLF;
        m_eolType = kind;

        // Field offsets in the structure count from StartingCol and are rebased to start at 0, so
        // StartingCol 1 with ByteOffset 1 gives offset 0. An offset outside 0..UINT16_MAX is
        // refused.
        int32_t startingCol = info.GetInt("StartingCol", 0);
        if (startingCol != 0) {
            for (KxField* field : m_fields) {
                // In 64 bits: any 32-bit StartingCol may stand in the file.
                int64_t offset = static_cast<int64_t>(field->GetByteOffset()) - startingCol;
                if (offset < 0 || offset > UINT16_MAX)
                    KxGenerateException("Field %d has ByteOffset %d, outside the record from "
                                        "StartingCol %d",
                                        kTXD, static_cast<int>(field->GetFieldNumber()),
                                        static_cast<int>(field->GetByteOffset()),
                                        static_cast<int>(startingCol));
                field->SetByteOffset(static_cast<uint16_t>(offset));
            }
        }
    KX_CATCH_STD("ReadStructure()", kTXD)
}

// Always writes StartingCol 0, since offsets in memory are already rebased; an unknown end kind
// writes empty CR and LF flags.
void TXDFile::WriteDriverStructure(KxIniFile& structure) {
    KX_TRY
        KxIniSection& info = *structure.GetSection(kFileInfo);
        info.SetInt("NumberOfFields", m_numberOfFields);
        info.SetInt("StartingCol", 0);
        info.SetInt("RecordLength", m_recordLength);
        const char* cr = "";
        const char* lf = "";
        switch (m_eolType) {
            case kxEOLCR: cr = "Y"; lf = "N"; break;
            case kxEOLLF: cr = "N"; lf = "Y"; break;
            case kxEOLCRLF: cr = "Y"; lf = "Y"; break;
            default: break;
        }
        info.SetString("Use CR", cr);
        info.SetString("Use LF", lf);
    KX_CATCH("WriteStructure", kTXD)
}

// ---------------------------------------------------------------------------------------------
// Records

TXDRec* TXDFile::GetNewRecord() {
    // A fresh line of the measured length and end kind, bound to this file's fields and blob file;
    // the caller owns it.
    KX_TRY
        return new TXDRec(&m_fields, m_blobFile, m_lineLength, m_eolType);
    KX_CATCH_STD("GetNewRecord()", kTXD)
}

// Record numbers run from 1 to lLast; with lLast 0, every number is refused.
void TXDFile::CheckRecordNumber(int32_t lRecord, int32_t lLast) const {
    if (lRecord < 1 || lRecord > lLast)
        KxGenerateException("Record number %d is out of range [1..%d]", kTXD,
                            static_cast<int>(lRecord), static_cast<int>(lLast));
}

// Computed in 64 bits; record 3 of 5-byte lines starts at byte 10.
int64_t TXDFile::LinePosition(int32_t lRecord) const {
    return (static_cast<int64_t>(lRecord) - 1) * m_lineLength;
}

namespace {

// A record handed to the file must be one of its own layout: a line of its length and kind.
TXDRec& CheckedLine(KxFileRecord& record, int32_t lLineLength, int16_t wEOLType) {
    auto* line = dynamic_cast<TXDRec*>(&record);
    if (line == nullptr || line->GetLineLength() != lLineLength || line->GetEOLType() != wEOLType)
        KxGenerateException("The record buffer does not have the layout of this file (line "
                            "length %d)",
                            kTXD, static_cast<int>(lLineLength));
    return *line;
}

} // namespace

TXDRec& TXDFile::ReadLine(int32_t lRecord, KxFileRecord& record) {
    return ReadLine(lRecord, record, false);
}

// Borrows only when there is no password, because a scrambled line must be unscrambled in the
// record's own bytes. When the data file cannot give the bytes in place, the line is read
// normally.
TXDRec& TXDFile::ReadLine(int32_t lRecord, KxFileRecord& record, bool borrow) {
    TXDRec& line = CheckedLine(record, m_lineLength, m_eolType);
    const char* inPlace = borrow && m_password.IsEmpty()
                              ? m_data.GetInPlace(LinePosition(lRecord),
                                                  static_cast<uint32_t>(m_lineLength))
                              : nullptr;
    if (inPlace != nullptr) {
        line.Borrow(inPlace);
        m_data.PassedInPlace(LinePosition(lRecord));
    } else {
        m_data.Seek64Absolute(LinePosition(lRecord));
        line.ReadRecord(m_data, m_password);
    }
    // Only the first two lines are checked on opening; a line of another length further on
    // would shift every later field.
    if (!line.HasLineEnd()) {
        KxString fileName(GetFileName());
        KxGenerateFileException(
            "Line termination character not found in record %d of %s with line length %d.", kTXD,
            fileName, static_cast<int>(lRecord), fileName.GetCString(),
            static_cast<int>(m_lineLength));
    }
    return line;
}

void TXDFile::WriteLine(int32_t lRecord, const KxFileRecord& record) {
    // The record is only checked, never changed; the cast fits CheckedLine's parameter.
    const TXDRec& line = CheckedLine(const_cast<KxFileRecord&>(record), m_lineLength, m_eolType);
    m_data.Seek64Absolute(LinePosition(lRecord));
    line.WriteRecord(m_data, m_password);
}

// Builds the blob map from the spare line only when a GotoRecord left it pending; it is const
// because readers of the map call it.
void TXDFile::UpdateBlobMap() const {
    if (!m_mapPending) return;
    m_blobMap.SetBlobIDs(*m_mapLine);
    m_mapPending = false;
}

const KxBlobFieldMap& TXDFile::GetBlobFieldMap() const {
    KX_TRY
        UpdateBlobMap();
        return m_blobMap;
    KX_CATCH("GetBlobFieldMap()", kTXD)
}

// Reads record lRecord into the given record or into the file's current one. It then either hands
// the line to the spare map line for later or builds the blob map at once.
void TXDFile::GotoRecord(int32_t lRecord, KxFileRecord* pRecord) {
    KX_TRY
        if (m_currentRecord == nullptr) KxGenerateException("File is not open", kTXD);
        CheckRecordNumber(lRecord, m_recordCount);
        KxFileRecord& target = pRecord != nullptr ? *pRecord : *m_currentRecord;
        // Only the file's own record borrows: a caller's record may outlive the file's map.
        TXDRec& line = ReadLine(lRecord, target, pRecord == nullptr);
        if (m_mapDeferred && m_mapLine->GetLineLength() == line.GetLineLength()) {
            // A borrowed line is borrowed again instead of copied; EndInPlace later makes both own
            // their bytes.
            if (line.IsBorrowed())
                m_mapLine->Borrow(line.GetLine());
            else
                m_mapLine->SetRawData(line.GetLine());
            m_mapPending = true;
        } else {
            m_mapPending = false;
            m_blobMap.SetBlobIDs(line);
        }
        m_currentRecordNumber = lRecord;
    KX_CATCH("GotoRecord()", kTXD)
}

// ---------------------------------------------------------------------------------------------
// Locks

namespace {
KxLockType LockTypeOf(uint32_t ulFlags) {
    // An exclusive lock is a WRITE lock; anything else is a READ lock.
    return (ulFlags & kxFileExclusiveLock) != 0 ? WRITE : READ;
}
} // namespace

// In-place reading is on only while a lock is held: Lock and TryLock start it, and Unlock and
// Close run EndInPlace.
void TXDFile::BeginInPlace() {
    m_data.BeginInPlace();
    if (m_blobFile != nullptr) m_blobFile->BeginInPlace();
}

// The current record and the spare map line copy their borrowed bytes before the data and blob
// files stop lending bytes.
void TXDFile::EndInPlace() {
    if (auto* current = dynamic_cast<TXDRec*>(m_currentRecord); current && current->IsBorrowed())
        current->Own();
    if (m_mapLine && m_mapLine->IsBorrowed()) m_mapLine->Own();
    m_data.EndInPlace();
    if (m_blobFile != nullptr) m_blobFile->EndInPlace();
}

void TXDFile::Lock(uint32_t ulFlags) {
    KX_TRY
        try {
            m_data.Lock(LockTypeOf(ulFlags), 0, 0);
        } catch (KxLockTimeoutException& e) {
            // The timeout text gives whole seconds, rounded up, so a 1500 ms wait reads as 2.
            e.SetErrorMessage("The data set \"%s\" is in use: another program holds its lock and "
                              "has not released it within %d seconds.  Try again when that "
                              "program has finished.",
                              GetFileName(),
                              static_cast<int>((KxIOSystem::GetLockWaitMilliseconds() + 999) /
                                               1000));
            throw;
        }
        // The data file lock comes first; KxFile's lock and in-place reading follow only once it
        // is held.
        KxFile::Lock(ulFlags);
        BeginInPlace();
    KX_CATCH("Lock()", kTXD)
}

bool TXDFile::TryLock(uint32_t ulFlags) {
    KX_TRY
        if (!m_data.TryLock(LockTypeOf(ulFlags), 0, 0)) return false;
        KxFile::Lock(ulFlags);
        BeginInPlace();
        return true;
    KX_CATCH("TryLock()", kTXD)
}

bool TXDFile::Unlock(uint32_t ulFlags) {
    KX_TRY
        // Before the lock goes, nothing may keep reading the file in place.
        EndInPlace();
        bool released = m_data.UnLock(LockTypeOf(ulFlags), 0, 0);
        bool counted = KxFile::Unlock(ulFlags);
        // Both layers must agree on whether the lock was released.
        if (released != counted)
            KxGenerateException("KxIO and KxFile lock counts do not match", kTXD);
        // In-place reading resumes while other locks remain.
        if (m_data.GetLockCount() > 0) BeginInPlace();
        return counted;
    KX_CATCH("Unlock()", kTXD)
}

// ---------------------------------------------------------------------------------------------
// Writing

int32_t TXDFile::DataAppend(KxFileRecord& record) {
    KX_TRY
        WriteLine(m_recordCount + 1, record);
        ++m_recordCount;
        m_currentRecordNumber = m_recordCount;
        m_mapPending = false;
        m_blobMap.SetBlobIDs(record);
        if (m_blobFile != nullptr) m_blobFile->IncrementReferenceCounts(m_blobMap);
        FileMaintenanceAdd(m_recordCount, record);
        return m_recordCount;
    KX_CATCH("DataAppend()", kTXD)
}

int32_t TXDFile::DataInsert(int32_t lRecord, KxFileRecord& record) {
    KX_TRY
        CheckRecordNumber(lRecord, m_recordCount + 1);
        // The layout is checked before any line moves.
        CheckedLine(record, m_lineLength, m_eolType);
        // Lines from lRecord on move one line later: with 4 records, an insertion at 2 and 5-byte
        // lines, 15 bytes move from 5 to 10.
        int64_t moved = (static_cast<int64_t>(m_recordCount) - lRecord + 1) * m_lineLength;
        if (moved > 0)
            KxIOInterface::CopyBlock(m_data, LinePosition(lRecord), LinePosition(lRecord + 1),
                                     moved);
        WriteLine(lRecord, record);
        ++m_recordCount;
        m_currentRecordNumber = lRecord;
        m_mapPending = false;
        m_blobMap.SetBlobIDs(record);
        if (m_blobFile != nullptr) m_blobFile->IncrementReferenceCounts(m_blobMap);
        FileMaintenanceAdd(lRecord, record);
        return lRecord;
    KX_CATCH("DataInsert()", kTXD)
}

void TXDFile::DataDelete(int32_t lRecord, KxFileRecord* pRecord) {
    KX_TRY
        CheckRecordNumber(lRecord, m_recordCount);
        if (pRecord == nullptr && m_currentRecord == nullptr)
            KxGenerateException("File is not open", kTXD);
        KxFileRecord& deleted = pRecord != nullptr ? *pRecord : *m_currentRecord;
        // The deleted line is read first, for the blob references it drops.
        ReadLine(lRecord, deleted);
        // Lines after lRecord move one line earlier.
        int64_t moved = (static_cast<int64_t>(m_recordCount) - lRecord) * m_lineLength;
        if (moved > 0)
            KxIOInterface::CopyBlock(m_data, LinePosition(lRecord + 1), LinePosition(lRecord),
                                     moved);
        m_data.Truncate64(m_lineLength);
        --m_recordCount;
        if (m_blobFile != nullptr) {
            // A separate map for the deleted line, so m_blobMap still describes the current
            // record.
            KxBlobFieldMap gone;
            gone.RebindMap(m_fields);
            gone.SetBlobIDs(deleted);
            m_blobFile->DecrementReferenceCounts(gone);
        }
        // The map keeps describing the record that is current on disk: when that was the one
        // deleted, there is none until the next GotoRecord.
        if (lRecord < m_currentRecordNumber) {
            --m_currentRecordNumber;
        } else if (lRecord == m_currentRecordNumber) {
            m_currentRecordNumber = 0;
            m_mapPending = false;
            m_blobMap.RebindMap(m_fields);
        }
        FileMaintenanceDelete(lRecord);
    KX_CATCH("DataDelete()", kTXD)
}

void TXDFile::DataModify(int32_t lRecord, KxFileRecord& record, KxFileRecord* pOldRecord) {
    KX_TRY
        CheckRecordNumber(lRecord, m_recordCount);
        CheckedLine(record, m_lineLength, m_eolType);
        // Checked before anything is written, so that a refused modify changes nothing.
        if (m_blobFile != nullptr && lRecord != m_currentRecordNumber)
            KxGenerateException(
                "TXD file can not handle out-of-place modifies when BLOBs are used", kTXD);
        // The map must describe the record being replaced before that record's references are
        // dropped.
        UpdateBlobMap();
        // The old line is read before the new one overwrites it.
        if (pOldRecord != nullptr) ReadLine(lRecord, *pOldRecord);
        WriteLine(lRecord, record);
        // A copy rebuilt from the new record; it replaces m_blobMap only after the counts have
        // been adjusted.
        KxBlobFieldMap updated(m_blobMap);
        updated.RebindMap(m_fields);
        updated.SetBlobIDs(record);
        if (m_blobFile != nullptr) {
            // Up before down, so that a blob the record keeps never drops to no references.
            m_blobFile->IncrementReferenceCounts(updated);
            m_blobFile->DecrementReferenceCounts(m_blobMap);
        }
        m_blobMap = updated;
        FileMaintenanceModify(lRecord, record);
    KX_CATCH("DataModify()", kTXD)
}

void TXDFile::Empty() {
    KX_TRY
        if (m_blobFile != nullptr) m_blobFile->Empty();
        m_data.Truncate64(0);
        ClearIndexes();
        m_selectionPosition = 0;
        m_selectionCount = 0;
        m_currentRecordNumber = 0;
        m_recordCount = 0;
        m_selection.Reset(0);
        m_systemSet.Reset(0);
        m_mapPending = false;
        m_blobMap.RebindMap(m_fields);
        // The index files still describe the records that are gone.
        VerifyIndexExists(true);
        LoadIndexes();
    KX_CATCH("Empty()", kTXD)
}

void TXDFile::Create(const char* sFileName, const KxPointerVector<KxField>& fields,
                     uint16_t uwPrimaryKeyFields, bool withEmptyIndexes) {
    KX_TRY
        if (sFileName == nullptr) KxGenerateException("Invalid parameter (null) in Create", kTXD);
        // The data and structure names come from sFileName with their extensions replaced.
        KxString dataName(WithExtension(sFileName, GetDefaultExtension()));
        KxString structureName(WithExtension(sFileName, ".kxs"));
        // Both checked before either is written, so that a refused create leaves nothing behind.
        if (KxIOInterface::Exists(structureName))
            KxGenerateFileException("Header file \"%s\" already exists", kTXD, structureName,
                                    structureName.GetCString());
        if (KxIOInterface::Exists(dataName))
            KxGenerateFileException("Data file \"%s\" already exists", kTXD, dataName,
                                    dataName.GetCString());
        int32_t recordLength = LastFieldEnd(fields);
        if (recordLength < 1 || recordLength > kxMaxRecordLength)
            KxGenerateException("Record length (value=%d) is out of range [1..%d]", kTXD,
                                static_cast<int>(recordLength),
                                static_cast<int>(kxMaxRecordLength));
        if (fields.GetCount() > kxMaxFields)
            KxGenerateException("Too many field sections (more than %d)", kTXD,
                                static_cast<int>(kxMaxFields));

        // WriteStructure and BuildEmptyIndexes read these members, so they are set for the new
        // file and afterwards return to their old values, on success and failure alike.
        KxFileName oldName(m_fileName);
        uint16_t oldPrimaryKeys = m_primaryKeyFields;
        int16_t oldNumberOfFields = m_numberOfFields, oldRecordLength = m_recordLength;
        int16_t oldEOLType = m_eolType;
        auto restore = [&] {
            m_fileName = oldName;
            m_primaryKeyFields = oldPrimaryKeys;
            m_numberOfFields = oldNumberOfFields;
            m_recordLength = oldRecordLength;
            m_eolType = oldEOLType;
        };
        try {
            m_fileName = KxFileName(dataName);
            m_primaryKeyFields = uwPrimaryKeyFields;
            m_numberOfFields = static_cast<int16_t>(fields.GetCount());
            m_recordLength = static_cast<int16_t>(recordLength);
            // A new file is written with CRLF lines.
            m_eolType = kxEOLCRLF;
            if (withEmptyIndexes) BuildEmptyIndexes(dataName, &fields);
            WriteStructure(nullptr, &fields);
            KxIOInterface::Create(dataName);
            // The data set is whole from the start: a reader never makes its blob file.
            bool hasBlobs = false;
            for (const KxField* field : fields)
                hasBlobs = hasBlobs || field->GetType() == kxBlobField;
            KxString blobName(WithExtension(sFileName, ".kxb"));
            if (hasBlobs && !KxIOInterface::Exists(blobName)) {
                // Made through a replacement file and committed, and only when it is missing.
                KxFileReplacement blob(blobName, "~kxblob", kTXD);
                blob.Finish(KxFileReplacement::ModeFor(dataName));
                blob.Commit();
            }
        } catch (...) {
            restore();
            throw;
        }
        restore();
    KX_CATCH_STD("Create()", kTXD)
}

void TXDFile::PackFields(KxPointerVector<KxField>& fields) {
    KX_TRY
        int32_t offset = 0;
        for (KxField* field : fields) {
            // Checked before assigning, since offsets are 16-bit.
            if (offset > UINT16_MAX)
                KxGenerateException("Record length (value=%d) is out of range [1..%d]", kTXD,
                                    static_cast<int>(offset), static_cast<int>(kxMaxRecordLength));
            field->SetByteOffset(static_cast<uint16_t>(offset));
            offset += std::max<int32_t>(field->GetLength(), 0);
        }
    KX_CATCH("PackFields()", kTXD)
}

// The blob file and the log go with the data set: left behind, the renamed data set would lose
// its long values.
void TXDFile::RenameFile(const char* sOldName, const char* sNewName) {
    KX_TRY
        if (sOldName == nullptr || sNewName == nullptr)
            KxGenerateException("Invalid parameter (null) in RenameFile", kTXD);
        const char* extension = GetDefaultExtension();
        KxString newData(WithExtension(sNewName, extension));
        // Rename takes the new name first.
        KxIOInterface::Rename(newData, WithExtension(sOldName, extension));
        KxString newStructure(WithExtension(sNewName, ".kxs"));
        KxIOInterface::Rename(newStructure, WithExtension(sOldName, ".kxs"));
        // The companion files are moved only when they exist.
        for (const char* companion : {".kxb", ".klg"}) {
            KxString from(WithExtension(sOldName, companion));
            if (KxIOInterface::Exists(from))
                KxIOInterface::Rename(WithExtension(sNewName, companion), from);
        }
        // The structure names its data file, so that entry is updated to the new name.
        KxIniFile structure(newStructure);
        KxFileName name(newData);
        structure.GetSection(kFileInfo)->SetString("FileName", name.GetNameWithExtension());
        structure.Write();
    KX_CATCH_STD("RenameFile()", kTXD)
}

// Each record is read through the current password and written with sNewPassword into a
// replacement file, which m_rewritten holds until ReplaceAndReopen commits it.
void TXDFile::RewriteRecords(const char* sNewPassword) {
    KX_TRY
        KxString fileName(GetFileName());
        auto out = std::make_unique<KxFileReplacement>(fileName, "~kxtxd", kTXD);
        std::unique_ptr<KxFileRecord> line(GetNewRecord());
        for (int32_t r = 1; r <= m_recordCount; ++r) {
            ReadLine(r, *line);
            line->WriteRecord(*out, sNewPassword);
        }
        out->Finish(KxFileReplacement::ModeFor(fileName));
        m_rewritten = std::move(out);
    KX_CATCH_STD("RewriteRecords()", kTXD)
}

// The rename alone replaces the data file: deleting it first would leave no data file at all
// after a crash between the two.
void TXDFile::ReplaceAndReopen(const char* sPassword) {
    KX_TRY
        KxString fileName(GetFileName());
        // The file is closed before the replacement takes its name, then reopened for reading and
        // writing.
        std::unique_ptr<KxFileReplacement> rewritten(std::move(m_rewritten));
        Close();
        rewritten->Commit();
        Open(fileName, kxIORead | kxIOWrite, sPassword);
    KX_CATCH("ReplaceAndReopen()", kTXD)
}

void TXDFile::KxEncrypt(const char* sPassword) {
    KX_TRY
        if (m_currentRecord == nullptr) KxGenerateException("File is not open", kTXD);
        // The data part of the current lines; it becomes the record length the scrambled file is
        // read with.
        int32_t dataLength = m_lineLength - TXDRec::EOLLength(m_eolType);
        if (dataLength > kxMaxRecordLength)
            KxGenerateException("Record length (value=%d) is out of range [1..%d]", kTXD,
                                static_cast<int>(dataLength), static_cast<int>(kxMaxRecordLength));
        KxString password(sPassword);
        RewriteRecords(password);
        try {
            SetPassword(m_password, password);
            // A scrambled file's line length comes from the structure file.
            m_recordLength = static_cast<int16_t>(dataLength);
            WriteStructure();
        } catch (...) {
            // A failure before the commit drops the replacement, leaving the data file as it was.
            m_rewritten.reset();
            throw;
        }
        ReplaceAndReopen(password);
    KX_CATCH("KxEncrypt()", kTXD)
}

void TXDFile::KxDecrypt(const char* sPassword) {
    KX_TRY
        if (m_currentRecord == nullptr) KxGenerateException("File is not open", kTXD);
        // Decryption needs the current password; a null one counts as empty.
        if (strcmp(sPassword != nullptr ? sPassword : "", m_password.GetCString()) != 0)
            KxGenerateException("Invalid password modification attempted.", kTXD);
        RewriteRecords("");
        try {
            SetPassword(sPassword, "");
            // Starts from the data part of the lines and grows to the last field's end in the
            // structure: a data part of 20 and a last field at ByteOffset 10 with Length 15 and
            // StartingCol 0 give 25.
            int32_t length = m_lineLength - TXDRec::EOLLength(m_eolType);
            {
                std::unique_ptr<KxIniFile> structure(GetIniFile(GetFileName()));
                KxString sectionName;
                sectionName.printf("Field%d", static_cast<int>(m_numberOfFields));
                if (structure->GetSectionIndex(sectionName) >= 0) {
                    KxIniSection& last = *structure->GetSection(sectionName);
                    KxIniSection& info = *structure->GetSection(kFileInfo);
                    // In 64 bits: the three values are any 32-bit numbers the file holds.
                    int64_t end = static_cast<int64_t>(last.GetInt("ByteOffset", 0)) +
                                  last.GetInt("Length", 0) - info.GetInt("StartingCol", 0);
                    // Never shorter than the lines: the file must open again.
                    length = static_cast<int32_t>(std::clamp<int64_t>(
                        std::max<int64_t>(length, end), 1, kxMaxRecordLength));
                }
            }
            m_recordLength =
                static_cast<int16_t>(std::clamp<int32_t>(length, 1, kxMaxRecordLength));
            WriteStructure();
        } catch (...) {
            m_rewritten.reset();
            throw;
        }
        ReplaceAndReopen("");
    KX_CATCH("KxDecrypt()", kTXD)
}

void TXDFile::Read(KxInputStreamInterface& stream) {
    KX_TRY
        KxGenerateNotImplementedError("TXDFile is not streamable", kTXD);
    KX_CATCH("Read()", kTXD)
}

void TXDFile::Write(KxOutputStreamInterface& stream) {
    KX_TRY
        KxGenerateNotImplementedError("TXDFile is not streamable", kTXD);
    KX_CATCH("Write()", kTXD)
}

const KxFileType& TXDFile::GetFileType() const {
    // One shared instance, built on first use.
    static const TXDFileType type;
    return type;
}

// ---------------------------------------------------------------------------------------------
// TXDFileType

void TXDFileType::GetSupportedFieldTypes(KxVector<const KxFieldType*>& types) const {
    // Lists the twelve field types this file kind offers.
    KX_TRY
        for (char letter : {kxAlphaField, kxBinaryField, kxBlobField, kxBooleanField, kxDateField,
                            kxLongField, kxNumberField, kxShortField, kxTimestampField,
                            kxTimeField, kxUnsignedShortField, kxUnsignedLongField})
            types.push_back(KxFieldType::GetFieldType(letter));
    KX_CATCH_STD("GetSupportedFieldTypes()", kTXDType)
}

KxFile* TXDFileType::NewFile(KxInputStreamInterface& stream) const {
    // Always throws, because this file kind cannot be made from a stream.
    KX_TRY
        KxGenerateNotImplementedError("TXDFile is not streamable", kTXDType);
    KX_CATCH("NewFile()", kTXDType)
}
