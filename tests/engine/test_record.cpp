/*
 * Exercises the generic record layer (display text, text parsing, bulk access, value holders,
 * cross-type getters, the serial form and blob reference counting) through MemRecord, a small
 * driver record that keeps each field as a flag byte plus a fixed-size binary payload in one byte
 * vector. Layout builds the field list that both the record and the tests share. The record only
 * borrows that list, so each test keeps the returned pointer alive for as long as its records
 * exist. Display, Serialise and Deserialise wrap the record's GetField and raw serial calls so
 * that tests compare plain strings and byte vectors. Blob fields store a 32-bit blob number that
 * refers into a KxBlobFile made in a temporary directory. The reference tests read that file's
 * per-blob counts before and after each call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kxcatch.h"
#include "kxblob.h"
#include "kxengineexceptions.h"
#include "kxfield.h"
#include "kxfieldvalue.h"
#include "kxformat.h"
#include "kxmemstream.h"
#include "kxrecord.h"
#include "kxtimestamp.h"
#include "platform/platform_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A driver record over a plain byte buffer: each field is a blank flag byte followed by its
// value in binary (texts padded with blanks, blobs as a 32-bit blob number), so the generic layer
// is tested without the text driver's own rules.
class MemRecord : public KxFileRecord {
public:
    // Gives each field an offset of one flag byte plus its payload, in field order. For example,
    // fields 'I' and 'A'(10) get offsets 0 and 5 (1+4), and the buffer is 16 bytes long.
    MemRecord(const KxPointerVector<KxField>* pFields, KxBlobFile* pBlobFile)
        : KxFileRecord(pFields, pBlobFile) {
        uint32_t at = 0;
        for (uint16_t i = 0; i < GetFieldCount(); ++i) {
            m_offsets.push_back(at);
            at += 1 + PayloadSize(i);
        }
        // The buffer must exist before Clear, because Clear writes the flag and payload of every
        // field.
        m_bytes.assign(at, 0);
        // Starts every field blank with blank-filled payloads, which is why a fresh record reports
        // GetAllFieldsBlank as true.
        Clear();
    }

    KxRecord* Clone() const override { return new MemRecord(*this); }
    void Clear() override {
        for (uint16_t i = 0; i < GetFieldCount(); ++i) PutBlank(i);
    }

    // Needs room for the whole payload plus a terminator, so a 10-byte alpha field needs a buffer
    // of at least 11. When strip is set, trailing blanks are cut back, so the padding added by
    // PutAlpha does not come back.
    char* GetAlpha(uint16_t f, char* pBuffer, uint32_t ulLength, bool strip) const override {
        uint32_t n = PayloadSize(f);
        if (ulLength < n + 1)
            KxGenerateException("Buffer %u too small in GetAlpha() of MemRecord", "MemRecord",
                                ulLength);
        memcpy(pBuffer, Payload(f), n);
        pBuffer[n] = '\0';
        if (strip)
            for (uint32_t i = n; i > 0 && pBuffer[i - 1] == ' '; --i) pBuffer[i - 1] = '\0';
        return pBuffer;
    }
    void GetBinary(uint16_t f, void* pDest) const override {
        memcpy(pDest, Payload(f), PayloadSize(f));
    }
    // Any nonzero payload byte reads as true.
    bool GetBoolean(uint16_t f) const override { return Payload(f)[0] != 0; }
    // Date, time and timestamp fields keep their text form, and the getters parse the full payload
    // (8, 9 or 17 bytes).
    void GetDate(uint16_t f, KxDate& date) const override { date.SetCString(Text(f).c_str()); }
    // The flag byte, not the payload, decides blankness. A nonzero flag means blank.
    bool GetIsBlank(uint16_t f) const override { return m_bytes.at(m_offsets.at(f)) != 0; }
    int32_t GetLong(uint16_t f) const override { return Get<int32_t>(f); }
    double GetNumber(uint16_t f) const override { return Get<double>(f); }
    int16_t GetShort(uint16_t f) const override { return Get<int16_t>(f); }
    void GetTime(uint16_t f, KxTime& time) const override { time.SetCString(Text(f).c_str()); }
    void GetTimestamp(uint16_t f, KxTimestamp& t) const override { t.SetCString(Text(f).c_str()); }
    uint32_t GetUnsignedLong(uint16_t f) const override { return Get<uint32_t>(f); }
    uint16_t GetUnsignedShort(uint16_t f) const override { return Get<uint16_t>(f); }

    // Texts longer than the payload are refused. Shorter ones are padded with blanks, so "ab" in a
    // 5-byte field is stored as "ab   ".
    void PutAlpha(uint16_t f, const char* pText) override {
        size_t n = strlen(pText);
        if (n > PayloadSize(f)) KxGenerateException("String \"%s\" too large", "MemRecord", pText);
        memset(Payload(f), ' ', PayloadSize(f));
        memcpy(Payload(f), pText, n);
        SetBlank(f, false);
    }
    // Copies exactly the payload size from pBytes, so the caller's block must be at least that
    // long.
    void PutBinary(uint16_t f, const void* pBytes) override {
        memcpy(Payload(f), pBytes, PayloadSize(f));
        SetBlank(f, false);
    }
    // Fills the payload with blanks as well as setting the flag, so a blank field's raw bytes are
    // the same whatever it held before.
    void PutBlank(uint16_t f) override {
        memset(Payload(f), ' ', PayloadSize(f));
        SetBlank(f, true);
    }
    void PutBoolean(uint16_t f, bool v) override { Put<unsigned char>(f, v ? 1 : 0); }
    // PutText copies the full payload size from the text, so the date text is read for 8 bytes.
    void PutDate(uint16_t f, const KxDate& date) override {
        PutText(f, date.GetText().GetCString());
    }
    void PutLong(uint16_t f, int32_t v) override { Put(f, v); }
    void PutNumber(uint16_t f, double v) override { Put(f, v); }
    void PutShort(uint16_t f, int16_t v) override { Put(f, v); }
    void PutTime(uint16_t f, const KxTime& time) override { PutText(f, time.GetCString()); }
    void PutTimestamp(uint16_t f, const KxTimestamp& t) override { PutText(f, t.GetCString()); }
    void PutUnsignedLong(uint16_t f, uint32_t v) override { Put(f, v); }
    void PutUnsignedShort(uint16_t f, uint16_t v) override { Put(f, v); }

    // A blank field gives index 0, and anything below 1 yields an empty blob instead of a lookup
    // in the blob file.
    void GetBLOB(uint16_t f, KxBlob& blob) const override {
        if (GetBlobFile() == nullptr)
            KxGenerateException("No BLOB file pointer available.", "MemRecord");
        int32_t n = GetBLOBIndex(f);
        if (n >= 1)
            GetBlobFile()->GetBlob(n, blob);
        else
            blob.SetBlob(nullptr, 0);
    }
    // An empty blob blanks the field instead of adding to the blob file. Otherwise a copy is
    // handed to the blob file and the number it returns is stored.
    void PutBLOB(uint16_t f, const KxBlob& blob) override {
        if (GetBlobFile() == nullptr)
            KxGenerateException("No BLOB file pointer available.", "MemRecord");
        if (blob.GetSize() == 0) return PutBlank(f);
        Put(f, GetBlobFile()->AddBlob(new KxBlob(blob)));
    }
    // Reports 0 for a blank field, whatever number is left in the payload.
    int32_t GetBLOBIndex(uint16_t f) const override { return GetIsBlank(f) ? 0 : Get<int32_t>(f); }
    // Counts the flag bytes too, so WriteRecord and ReadRecord move exactly m_bytes.size() bytes.
    uint32_t GetBufferLength() const override { return static_cast<uint32_t>(m_bytes.size()); }
    // Copies the whole buffer, flags included. The source must hold GetBufferLength() bytes.
    void SetRawData(const void* p) override { memcpy(m_bytes.data(), p, m_bytes.size()); }
    void GetRawData(void* p) const override { memcpy(p, m_bytes.data(), m_bytes.size()); }

    // Makes a blob field refer to a number, for the reference bookkeeping.
    void SetBlobNumber(uint16_t f, int32_t n) { Put(f, n); }
    // Gives tests direct access to the buffer so they can check that a failed call left the bytes
    // unchanged.
    const Bytes& Raw() const { return m_bytes; }

private:
    // Sizes the binary form of a type: 'B' holds a 32-bit blob number, and 'D', 'T' and '@' hold
    // fixed-length texts. Any other type, such as 'A' or 'Y', uses the declared field length.
    uint32_t PayloadSize(uint16_t f) const {
        switch (GetFieldType(f)) {
        case 'N': case '$': return 8;
        case 'I': case 'W': case 'B': return 4;
        case 'S': case 'U': return 2;
        case 'L': return 1;
        case 'D': return 8;
        case 'T': return 9;
        case '@': return 17;
        default: return static_cast<uint32_t>(GetFieldLength(f));
        }
    }
    // Skips the flag byte. at() throws for a field index beyond the offsets.
    unsigned char* Payload(uint16_t f) { return &m_bytes.at(m_offsets.at(f) + 1); }
    const unsigned char* Payload(uint16_t f) const { return &m_bytes.at(m_offsets.at(f) + 1); }
    // Returns the full payload, padding included, for the text-based date and time getters.
    std::string Text(uint16_t f) const {
        return std::string(reinterpret_cast<const char*>(Payload(f)), PayloadSize(f));
    }
    // Unlike PutAlpha, this does no length check or padding: it always reads PayloadSize bytes
    // from pText.
    void PutText(uint16_t f, const char* pText) {
        memcpy(Payload(f), pText, PayloadSize(f));
        SetBlank(f, false);
    }
    // Copies through memcpy, so the payload needs no alignment for T.
    template <typename T> T Get(uint16_t f) const {
        T v;
        memcpy(&v, Payload(f), sizeof v);
        return v;
    }
    // Writing a value always clears the blank flag. This is how SetBlobNumber can set a non-blank
    // number of 0.
    template <typename T> void Put(uint16_t f, T v) {
        memcpy(Payload(f), &v, sizeof v);
        SetBlank(f, false);
    }
    void SetBlank(uint16_t f, bool blank) { m_bytes.at(m_offsets.at(f)) = blank ? 1 : 0; }

    // Start of each field's flag byte, indexed by field number.
    std::vector<uint32_t> m_offsets;
    // The flag byte and payload of each field, back to back. This buffer is the record's raw data.
    Bytes m_bytes;
};

// The precision defaults to 0. Tests give it only for 'N' fields that need decimals in their
// display.
struct FieldSpec {
    char type;
    int16_t length;
    int16_t precision = 0;
};

// Names fields F0, F1 and so on, and packs their byte offsets by declared length. For example,
// {'A',10},{'I',10} gets offsets 0 and 10. These offsets do not match MemRecord's own buffer
// layout.
std::unique_ptr<KxPointerVector<KxField>> Layout(const std::vector<FieldSpec>& specs) {
    auto fields = std::make_unique<KxPointerVector<KxField>>();
    uint16_t offset = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        auto* field = new KxField();
        fields->push_back(field);
        std::string name = "F" + std::to_string(i);
        field->SetName(name.c_str());
        field->SetDefinition(static_cast<uint16_t>(i), specs[i].type, specs[i].length,
                             specs[i].precision, -1);
        field->SetByteOffset(offset);
        offset = static_cast<uint16_t>(offset + specs[i].length);
    }
    return fields;
}

// Pre-fills the buffer with 'x' so that a missing terminator would show up as stray characters in
// the result. The string ends at the first NUL.
std::string Display(const KxFileRecord& r, uint16_t f, uint32_t size = 64, bool formatted = true) {
    std::vector<char> buffer(size, 'x');
    r.GetField(f, buffer.data(), size, formatted);
    return std::string(buffer.data());
}

// Writes the record's serial form into a memory stream and copies out the bytes written.
Bytes Serialise(const KxFileRecord& r) {
    KxMemoryStream stream;
    r.RawSerialWrite(stream);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Reads from a stream over the given bytes, so the vector must outlive the call.
void Deserialise(KxFileRecord& r, const Bytes& b) {
    KxMemoryStream stream(b.data(), static_cast<uint32_t>(b.size()));
    r.RawSerialRead(stream);
}

// ---------------------------------------------------------------------------------------------
// Display text

TEST(RecordDisplay, DefaultTextOfEachType) {
    // Field 1 has precision 2 and field 10 has precision 0. Both are 'N', so their displays differ
    // only in decimals.
    auto fields = Layout({{'I', 10}, {'N', 10, 2}, {'S', 6}, {'U', 6}, {'W', 10}, {'L', 1},
                          {'A', 10}, {'@', 17}, {'T', 9}, {'D', 8}, {'N', 12, 0}});
    MemRecord r(fields.get(), nullptr);

    // A fresh field is blank and shows as empty text.
    EXPECT_EQ(Display(r, 0), "");
    r.PutLong(0, 42);
    EXPECT_EQ(Display(r, 0), "42");
    r.PutLong(0, -7);
    EXPECT_EQ(Display(r, 0), "-7");
    r.PutNumber(1, 3.5);
    EXPECT_EQ(Display(r, 1), "3.50");
    r.PutNumber(10, -2.5);
    // With precision 0, -2.5 is shown as "-2".
    EXPECT_EQ(Display(r, 10), "-2");
    r.PutShort(2, -32767);
    EXPECT_EQ(Display(r, 2), "-32767");
    r.PutUnsignedShort(3, 0);
    // An unsigned short holding 0 shows as empty text, like a blank field.
    EXPECT_EQ(Display(r, 3), "");
    r.PutUnsignedLong(4, 4000000000u);
    EXPECT_EQ(Display(r, 4), "4000000000");
    r.PutBoolean(5, true);
    EXPECT_EQ(Display(r, 5), "True");
    r.PutBoolean(5, false);
    EXPECT_EQ(Display(r, 5), "False");
    // Texts are shown as they are, but for the padding of the field.
    r.PutAlpha(6, " ab");
    // The leading blank is kept and the trailing padding is not.
    EXPECT_EQ(Display(r, 6), " ab");
    // The '@', 'T' and 'D' fields take their texts through PutField, which parses them before
    // storing.
    r.PutField(7, "20070914123456789");
    EXPECT_EQ(Display(r, 7), "20070914123456789");
    r.PutField(8, "123456789");
    EXPECT_EQ(Display(r, 8), "123456789");
    r.PutField(9, "20040229");
    EXPECT_EQ(Display(r, 9), "20040229");
}

TEST(RecordDisplay, BlankFieldsShowEmptyUnlessAFormatOptionAsksForTheValue) {
    // Only field 2 gets a format option. Fields 0 and 1 keep the default display.
    auto fields = Layout({{'L', 1}, {'@', 17}, {'L', 1}});
    (*fields)[2]->SetFormat(KxField::kxShowFiltered, "", nullptr);
    MemRecord r(fields.get(), nullptr);
    EXPECT_EQ(Display(r, 0), "");
    EXPECT_EQ(Display(r, 1), "");
    // Option 2 without a filter renders the blank value with the default text.
    EXPECT_EQ(Display(r, 2), "False");
    // The last argument turns off formatting, and then the blank field shows as empty again.
    EXPECT_EQ(Display(r, 2, 64, false), "");
}

TEST(RecordDisplay, TextIsCutToTheDestinationAndAlwaysTerminated) {
    // The blob field needs a blob file, so this test opens one in a temporary directory.
    auto fields = Layout({{'N', 20, 4}, {'B', 20}});
    kxtest::TempDir dir;
    KxBlobFile blobs((dir / "r.txd").c_str(), kxIORead | kxIOWrite);
    MemRecord r(fields.get(), &blobs);
    r.PutNumber(0, 1e300);
    // A 4-byte destination holds three characters plus the terminator, so the number's text is cut
    // to "100".
    EXPECT_EQ(Display(r, 0, 4), "100");
    r.PutField(1, "a long blob text");
    EXPECT_EQ(Display(r, 1, 5), "a lo");
    // The raw form of a blob is cut the same way.
    char raw[6];
    memset(raw, 'x', sizeof raw);
    // Called without a size argument, so the default of GetField applies. The 6-byte buffer keeps
    // five characters and a NUL.
    r.GetField(1, raw, sizeof raw);
    EXPECT_STREQ(raw, "a lon");
}

TEST(RecordDisplay, FormatOptions) {
    // Three identical long fields, each with a different format option: formatted with no format,
    // a label table, and an unknown option 7.
    auto fields = Layout({{'I', 10}, {'I', 10}, {'I', 10}});
    (*fields)[0]->SetFormat(KxField::kxShowFormatted, "", nullptr);
    KxFormat stages;
    // Maps the values 1 to 5 to the label "Early".
    stages.AddLine("1-5", "Early");
    (*fields)[1]->SetFormat(stages);
    (*fields)[2]->SetFormat(7, "", nullptr);
    MemRecord r(fields.get(), nullptr);
    for (uint16_t f = 0; f < 3; ++f) r.PutLong(f, 5);

    // No format to render with: the default text.
    EXPECT_EQ(Display(r, 0), "5");
    EXPECT_EQ(Display(r, 1), "Early");
    // Asking for the unformatted text bypasses the label.
    EXPECT_EQ(Display(r, 1, 64, false), "5");
    // Option 7 is unknown, so GetField throws with its own name on the call path.
    EXPECT_KX(CatchKx([&] { Display(r, 2); }), "Unknown format type", "KxFileRecord",
              "GetField() of KxFileRecord");
    // A value on no line, and text that is no label, fall back to the plain conversion.
    r.PutField(1, "7", 1);
    EXPECT_EQ(Display(r, 1), "7");
    // A label is parsed back to the low end of its range, so "Early" stores 1.
    r.PutField(1, "Early", 1);
    EXPECT_EQ(r.GetLong(1), 1);
    // "Late" is neither a label nor a number. The call throws and the field keeps the 1 stored
    // before.
    EXPECT_EQ(CatchKx([&] { r.PutField(1, "Late", 1); }).message, "\"Late\" is not a valid long");
    EXPECT_EQ(r.GetLong(1), 1);
    // The unknown option also fails on the put side.
    EXPECT_KX(CatchKx([&] { r.PutField(2, "7", 3); }), "Unknown format type", "KxFileRecord",
              "PutField() of KxFileRecord");
}

// Two fields, so index 2 is one past the end.
TEST(RecordDisplay, FieldNumberOutsideTheLayout) {
    auto fields = Layout({{'I', 10}, {'I', 10}});
    MemRecord r(fields.get(), nullptr);
    // Each line of the call path, innermost first, is separated by "\r\n".
    EXPECT_KX(CatchKx([&] { Display(r, 2); }), "The field index (value=2) is not in range [0, 1].",
              "KxRecord", "CheckFieldIndexRange() of KxRecord\r\nGetField() of KxFileRecord");
    // Field names are looked up through the field vector, so a bad index fails in KxVector.
    EXPECT_KX(CatchKx([&] { r.GetFieldName(5); }), "Index 5 out of range; array is from 0 to 1",
              "KxVector", "GetFieldDefinition() of KxFileRecord\r\nGetFieldName() of KxFileRecord");
    EXPECT_STREQ(r.GetFieldName(1), "F1");
}

// ---------------------------------------------------------------------------------------------
// Parsing text

struct ParseCase {
    // One parse case: a field type, the text to parse, and what to expect afterwards.
    char type;
    const char* text;
    // The display text on success, or the exception message on failure.
    const char* expected;  // the display text afterwards, or the failure message
    // Tells the loop which outcome to expect for the case.
    bool fails;
};

TEST(RecordParse, PlainConversionsAndTheirMessages) {
    // Leading whitespace, including tab, CR and LF, is accepted, but a trailing blank fails.
    // Values beyond the type's range fail with "does not fit" rather than "not a valid". -32768 is
    // taken as the blank short, and "-0" is refused for an unsigned long.
    const ParseCase cases[] = {
        {'S', "  12", "12", false},
        {'S', "\t\r\n+12", "12", false},
        {'S', "12x", "\"12x\" is not a valid short", true},
        {'S', "40000", "\"40000\" does not fit in a short", true},
        {'S', "-32768", "", false},  // the blank value
        {'S', "-32767", "-32767", false},
        {'S', "-", "\"-\" is not a valid short", true},
        {'S', "12 ", "\"12 \" is not a valid short", true},
        {'U', "-1", "\"-1\" is not a valid unsigned short", true},
        {'U', "65535", "65535", false},
        {'U', "65536", "\"65536\" does not fit in an unsigned short", true},
        {'I', "0000000000000000000042", "42", false},
        {'I', "2147483647", "2147483647", false},
        {'I', "2147483648", "\"2147483648\" does not fit in a long", true},
        {'I', "-99999999999999999999999999999999", "\"-99999999999999999999999999999999\" does "
                                                  "not fit in a long", true},
        {'I', "1.5", "\"1.5\" is not a valid long", true},
        {'W', "4294967295", "4294967295", false},
        {'W', "4294967296", "\"4294967296\" does not fit in an unsigned long", true},
        {'W', "-0", "\"-0\" is not a valid unsigned long", true},
        {'W', "18446744073709551617", "\"18446744073709551617\" does not fit in an unsigned long",
         true},
        {'N', " -2.5e1", "-25.00", false},
        {'N', ".5", "0.50", false},
        {'N', "1e999", "\"1e999\" is not a valid double", true},
        {'N', "NaN", "\"NaN\" is not a valid double", true},
        {'N', "inf", "\"inf\" is not a valid double", true},
        {'N', "0x10", "\"0x10\" is not a valid double", true},
        {'N', "1e", "\"1e\" is not a valid double", true},
        {'N', "3.5 ", "\"3.5 \" is not a valid double", true},
        {'N', ".", "\".\" is not a valid double", true},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + " \"" + c.text + "\"");
        // Each case gets a fresh one-field layout of the case's type, length 12, precision 2. The
        // precision gives 'N' displays two decimals, such as "-25.00".
        auto fields = Layout({{c.type, 12, 2}});
        MemRecord r(fields.get(), nullptr);
        // Starts from a known value so that the failure check can compare raw bytes against it.
        r.PutField(0, "7");
        Bytes before = r.Raw();
        try {
            // Only a KxMalformedDataException is caught here. Any other exception fails the test
            // outright.
            r.PutField(0, c.text);
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(Display(r, 0), c.expected);
        } catch (KxMalformedDataException& e) {
            EXPECT_TRUE(c.fails);
            EXPECT_STREQ(e.GetErrorMessage(), c.expected);
            // The exception carries the field type and the original text, as well as its message.
            EXPECT_EQ(e.GetType(), c.type);
            EXPECT_STREQ(e.GetText(), c.text);
            EXPECT_STREQ(e.GetCallpath(), "KxConvertValue()\r\nAlphaToField() of KxFileRecord\r\n"
                                          "PutField() of KxFileRecord");
            // A failed parse must not change any byte of the record, its flag included.
            EXPECT_EQ(r.Raw(), before);
        }
    }
}

TEST(RecordParse, EmptyTextBlanksTheField) {
    auto fields = Layout({{'S', 6}, {'A', 5}});
    MemRecord r(fields.get(), nullptr);
    r.PutField(0, "12");
    r.PutField(1, "ab");
    // An empty text and a null pointer both blank a field.
    r.PutField(0, "");
    r.PutField(1, nullptr);
    EXPECT_TRUE(r.GetIsBlank(0));
    EXPECT_TRUE(r.GetIsBlank(1));
}

TEST(RecordParse, BooleanTexts) {
    auto fields = Layout({{'L', 1}});
    MemRecord r(fields.get(), nullptr);
    // A leading blank is accepted and case is ignored.
    for (const char* text : {"yes", "y", "t", "1", "TRUE", "True", " Yes"}) {
        r.PutBoolean(0, false);
        r.PutField(0, text);
        EXPECT_TRUE(r.GetBoolean(0)) << text;
    }
    // Texts that are not recognised as true set false rather than blanking the field or throwing.
    // A trailing blank makes "yes " one of these.
    for (const char* text : {"no", "2", "yess", "0", "f", "yes "}) {
        r.PutBoolean(0, true);
        r.PutField(0, text);
        EXPECT_FALSE(r.GetBoolean(0)) << text;
        EXPECT_FALSE(r.GetIsBlank(0)) << text;
    }
}

TEST(RecordParse, TextTypes) {
    // Types 'Y' and 'X' get a payload of their declared length 4. 'X' is the type that PutField
    // refuses.
    auto fields = Layout({{'@', 17}, {'D', 8}, {'T', 9}, {'A', 4}, {'Y', 4}, {'X', 4}});
    MemRecord r(fields.get(), nullptr);
    // Text past the timestamp's 17 characters is dropped.
    r.PutField(0, "20070914235959999 and more");
    EXPECT_EQ(Display(r, 0), "20070914235959999");
    r.PutField(1, "20070914");
    KxDate date;
    r.GetDate(1, date);
    EXPECT_EQ(date.GetJulianDayFromCalendarStart(), 732933);
    r.PutField(2, "235959999");
    EXPECT_EQ(Display(r, 2), "235959999");
    // A text that is no date fails in the date and leaves the field as it was.
    EXPECT_TRUE(CatchKx([&] { r.PutField(1, "2007091"); }).thrown);
    EXPECT_EQ(Display(r, 1), "20070914");
    r.PutField(3, "abcd");
    EXPECT_EQ(Display(r, 3), "abcd");
    r.PutField(4, "xy");
    // Payloads are 18+9+10+5 bytes, then 'Y' (1+4) and 'X' (1+4). The last 9 bytes are the 'Y'
    // payload and the 'X' field, so y points at the 'Y' payload.
    const unsigned char* y = r.Raw().data() + r.Raw().size() - 9;
    // A short binary text is padded with zero bytes, not blanks.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(y), 4), std::string("xy\0\0", 4));
    EXPECT_KX(CatchKx([&] { r.PutField(5, "1"); }), "Invalid field type", "KxFileRecord",
              "PutField() of KxFileRecord");
}

// ---------------------------------------------------------------------------------------------
// Bulk get and put

TEST(RecordBulk, GetAllFieldsFillsTheAskedRangeOnly) {
    // Ten long fields holding 100 to 109.
    std::vector<FieldSpec> specs(10, {'I', 10});
    auto fields = Layout(specs);
    MemRecord r(fields.get(), nullptr);
    for (uint16_t i = 0; i < 10; ++i) r.PutLong(i, 100 + i);

    // Every buffer starts as "untouched", so any that the call writes will show.
    std::vector<std::vector<char>> buffers(10, std::vector<char>(16, '\0'));
    std::vector<char*> texts;
    for (auto& b : buffers) {
        strcpy(b.data(), "untouched");
        texts.push_back(b.data());
    }
    // A count of 2 starting at field 3 writes texts[3] and texts[4]. The text array is indexed by
    // field number, not from the start.
    r.GetAllFields(texts.data(), 2, 3, 16);
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(texts[i], i == 3 ? "103" : i == 4 ? "104" : "untouched") << i;

    // 4 + 7 = 11 is more than the 10 fields, so the call is refused.
    EXPECT_KX(CatchKx([&] { r.GetAllFields(texts.data(), 7, 4, 16); }),
              "Attempt to GetFields past end of record", "KxFileRecord",
              "GetAllFields() of KxFileRecord");
    // The sum is taken wide, not in 16 bits.
    EXPECT_TRUE(CatchKx([&] { r.GetAllFields(texts.data(), 65535, 2, 16); }).thrown);

    // A count of 0 fills every field, from the first to the last, regardless of the start of 7.
    r.GetAllFields(texts.data(), 0, 7, 16);
    EXPECT_STREQ(texts[0], "100");
    EXPECT_STREQ(texts[9], "109");
}

TEST(RecordBulk, PutAllFieldsAndBlankness) {
    auto fields = Layout({{'I', 10}, {'A', 5}, {'L', 1}});
    MemRecord r(fields.get(), nullptr);
    EXPECT_TRUE(r.GetAllFieldsBlank());
    const char* texts[] = {"12", "abc", "yes"};
    // Puts two texts starting at field 1, using texts[1] and texts[2], so field 0 stays blank.
    r.PutAllFields(texts, 2, 1);
    EXPECT_TRUE(r.GetIsBlank(0));
    EXPECT_EQ(Display(r, 1), "abc");
    EXPECT_TRUE(r.GetBoolean(2));
    EXPECT_FALSE(r.GetAllFieldsBlank());
    // 1 + 3 is past the 3 fields.
    EXPECT_KX(CatchKx([&] { r.PutAllFields(texts, 3, 1); }),
              "Attempt to PutFields past end of record", "KxFileRecord",
              "PutAllFields() of KxFileRecord");
    // A count of 0 puts all fields, which now sets field 0 from texts[0].
    r.PutAllFields(texts, 0, 0);
    EXPECT_EQ(r.GetLong(0), 12);
}

TEST(RecordBulk, LoadFieldsFrom) {
    kxtest::TempDir dir;
    KxBlobFile blobs((dir / "r.txd").c_str(), kxIORead | kxIOWrite);
    // Covers a long, an alpha, a blob, a timestamp, a number left blank, and a 3-byte binary
    // field.
    auto fields = Layout({{'I', 10}, {'A', 8}, {'B', 20}, {'@', 17}, {'N', 8, 1}, {'Y', 3}});
    MemRecord source(fields.get(), &blobs), target(fields.get(), &blobs);
    source.PutLong(0, 9);
    source.PutAlpha(1, "word");
    source.PutField(2, "blob text");
    source.PutField(3, "20070914000000000");
    // The string literal supplies at least the 3 bytes that PutBinary copies for the 'Y' field.
    source.PutBinary(5, "\x01\x00\x02");
    // Field 4 is blank in the source, so loading must blank it here.
    target.PutNumber(4, 1.5);  // blank in the source
    target.LoadFieldsFrom(source);
    // Both records share one blob file, so the blob text compares equal through the copied number.
    for (uint16_t f : {0, 1, 2, 3, 5}) EXPECT_EQ(Display(target, f), Display(source, f)) << f;
    EXPECT_TRUE(target.GetIsBlank(4));
    char y[3];
    target.GetBinary(5, y);
    EXPECT_EQ(std::string(y, 3), std::string("\x01\x00\x02", 3));

    // The layouts agree on field 0 and differ on field 1 ('I' against 'S').
    auto other = Layout({{'I', 10}, {'S', 6}});
    MemRecord mismatched(other.get(), nullptr);
    auto mine = Layout({{'I', 10}, {'I', 10}});
    MemRecord local(mine.get(), nullptr);
    local.PutLong(0, 1);
    mismatched.PutLong(0, 2);
    // The snapshot shows that field 0 is not copied before the type mismatch on field 1 is found.
    Bytes before = local.Raw();
    EXPECT_KX(CatchKx([&] { local.LoadFieldsFrom(mismatched); }),
              "Field 1 has type 'I' locally, but passed in record has type 'S' for this field",
              "KxFileRecord", "LoadFieldsFrom() of KxFileRecord");
    EXPECT_EQ(local.Raw(), before);
}

TEST(RecordBulk, CalculateRecordLength) {
    // Layout puts field 1 at offset 10, and moving field 0 to 30 makes it the field that ends
    // last.
    auto fields = Layout({{'A', 10}, {'I', 10}});
    (*fields)[0]->SetByteOffset(30);  // the last field need not be the last in the array
    // Field 0 ends at 30 + 10 = 40, past field 1's end at 20.
    EXPECT_EQ(KxFileRecord::CalculateRecordLength(*fields), 40);
    // With a second argument of 1, the same layout gives 39.
    EXPECT_EQ(KxFileRecord::CalculateRecordLength(*fields, 1), 39);
    EXPECT_EQ(KxFileRecord::CalculateRecordLength(KxPointerVector<KxField>()), 0);
}

// ---------------------------------------------------------------------------------------------
// Value holders

TEST(RecordValues, PutAndRetrieveThroughValueHolders) {
    kxtest::TempDir dir;
    KxBlobFile blobs((dir / "r.txd").c_str(), kxIORead | kxIOWrite);
    // A long, an alpha, a blob, a 4-byte binary field and a short, one per value-holder kind under
    // test.
    auto fields = Layout({{'I', 10}, {'A', 6}, {'B', 20}, {'Y', 4}, {'S', 6}});
    MemRecord r(fields.get(), &blobs);

    KxFieldValue value(kxLongField);
    value.SetLong(17);
    r.PutFieldValue(0, value);
    KxFieldValue back(kxLongField);
    // The holder must already have the field's type, or the call throws as shown further down.
    r.RetrieveFieldValue(0, back);
    EXPECT_EQ(back.AsLong_TypeEnforced(), 17);

    KxFieldValue text(kxAlphaField);
    text.SetString("ab");
    r.PutFieldValue(1, text);
    KxFieldValue textBack(kxAlphaField);
    r.RetrieveFieldValue(1, textBack);
    EXPECT_STREQ(textBack.AsCString_TypeEnforced(), "ab");

    KxFieldValue blob(kxBlobField);
    // The record's override sends blob values through the blob file, so this round trip needs the
    // one opened above.
    blob.SetBlob(KxBlob("held", 4));
    r.PutFieldValue(2, blob);
    KxFieldValue blobBack(kxBlobField);
    r.RetrieveFieldValue(2, blobBack);
    EXPECT_STREQ(blobBack.AsKxBlob_TypeEnforced().GetText(), "held");

    // A shorter byte block is padded to the field's length.
    KxFieldValue bytes(kxBinaryField);
    // A 2-byte chunk of 'z' goes into a 4-byte binary field.
    bytes.SetChunk(KxResizableChunk(2, 'z'));
    r.PutFieldValue(3, bytes);
    KxFieldValue bytesBack(kxBinaryField);
    r.RetrieveFieldValue(3, bytesBack);
    const KxResizableChunk& chunk = bytesBack.AsKxResizableChunk_TypeEnforced();
    ASSERT_EQ(chunk.GetSize(), 4);
    EXPECT_EQ(std::string(static_cast<const char*>(chunk.GetData()), 4), std::string("zz\0\0", 4));

    // The type check is strict: a long value is refused for a short field.
    EXPECT_KX(CatchKx([&] { r.PutFieldValue(4, value); }),
              "Cannot put a field value of type KX_LONG_FLD into a field of type KX_SHORT_FLD.",
              "KxRecord", "PutFieldValue() of KxRecord\r\nPutFieldValue() of KxRecordVariable");
    r.PutShort(4, 1);
    EXPECT_KX(CatchKx([&] { r.RetrieveFieldValue(4, back); }),
              "Cannot retrieve a field value of type KX_LONG_FLD from a field of type "
              "KX_SHORT_FLD.",
              "KxRecord",
              "RetrieveFieldValue() of KxRecord\r\nRetrieveFieldValue() of KxRecordVariable");
    // Retrieving from a blank field throws instead of handing back a blank value.
    r.PutBlank(0);
    EXPECT_KX(CatchKx([&] { r.RetrieveFieldValue(0, back); }),
              "Cannot retrieve a field value from a blank field (uwFieldIndex=0).", "KxRecord",
              "RetrieveFieldValue() of KxRecord\r\nRetrieveFieldValue() of KxRecordVariable");
}

TEST(RecordValues, TheBaseLayerLeavesBlobsToTheVariableRecord) {
    // No blob file is needed, because the base-class versions throw before any blob access.
    auto fields = Layout({{'B', 20}});
    MemRecord r(fields.get(), nullptr);
    KxFieldValue blob(kxBlobField);
    // Qualifying the call with KxRecord:: skips the record's own override and reaches the base
    // layer, which refuses blob values.
    EXPECT_KX(CatchKx([&] { r.KxRecord::PutFieldValue(0, blob); }),
              "PutFieldValue not defined in this class for KxFieldValues of type KX_BLOB_FLD.",
              "KxRecord", "PutFieldValue() of KxRecord");
    // Gives the field a non-blank number so that retrieval gets past any blank check and reaches
    // the blob refusal.
    r.SetBlobNumber(0, 3);
    EXPECT_KX(CatchKx([&] { r.KxRecord::RetrieveFieldValue(0, blob); }),
              "RetrieveFieldValue not defined in this class for KxFieldValues of type "
              "KX_BLOB_FLD.",
              "KxRecord", "RetrieveFieldValue() of KxRecord");
}

// ---------------------------------------------------------------------------------------------
// Conversions to other types

TEST(RecordConversions, CrossTypeGetters) {
    // Each field holds a value that lies outside at least one target type's range.
    auto fields = Layout({{'N', 12}, {'W', 10}, {'A', 8}, {'S', 6}, {'U', 6}, {'D', 8}, {'I', 10}});
    MemRecord r(fields.get(), nullptr);
    r.PutNumber(0, 1e10);
    r.PutUnsignedLong(1, 4000000000u);
    r.PutAlpha(2, "abc");
    r.PutShort(3, -1);
    r.PutUnsignedShort(4, 40000);
    r.PutField(5, "20070914");
    r.PutLong(6, 70000);

    // A call, the message it must throw, and the method name expected on the call path.
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* label;
    };
    const Case cases[] = {
        {[&] { r.GetFieldAsLong(0); },
         "Number field has value of 1.000000e+10; does not fit in a LONG", "GetFieldAsLong()"},
        {[&] { r.GetFieldAsLong(1); },
         "Unsigned Long field has value of 4000000000; too large for a LONG", "GetFieldAsLong()"},
        {[&] { r.GetFieldAsLong(2); }, "Alpha field has value of \"abc\"; does not fit in a LONG",
         "GetFieldAsLong()"},
        {[&] { r.GetFieldAsLong(5); }, "Cannot convert field of type 'D' to a LONG",
         "GetFieldAsLong()"},
        {[&] { r.GetFieldAsNumber(2); },
         "Alpha field has value of \"abc\"; does not fit in a NUMBER", "GetFieldAsNumber()"},
        {[&] { r.GetFieldAsShort(6); }, "Long field has value of 70000; does not fit in a SHORT",
         "GetFieldAsShort()"},
        {[&] { r.GetFieldAsShort(4); },
         "Unsigned Short field has value of 40000; too large for a SHORT", "GetFieldAsShort()"},
        {[&] { r.GetFieldAsUnsignedLong(3); },
         "Short field has value of -1; does not fit in an UNSIGNED LONG",
         "GetFieldAsUnsignedLong()"},
        {[&] { r.GetFieldAsUnsignedShort(6); },
         "Long field has value of 70000; does not fit in an UNSIGNED SHORT",
         "GetFieldAsUnsignedShort()"},
        {[&] { r.GetFieldAsUnsignedShort(1); },
         "Unsigned Long field has value of 4000000000; too large for an UNSIGNED SHORT",
         "GetFieldAsUnsignedShort()"},
        {[&] { r.GetFieldAsBoolean(5); }, "Cannot convert field of type 'D' to a BOOLEAN",
         "GetFieldAsBoolean()"},
    };
    // Every failure is raised by KxFileRecord, with the getter's name as the only call-path line.
    for (const Case& c : cases)
        EXPECT_KX(CatchKx(c.call), c.message, "KxFileRecord",
                  std::string(c.label) + " of KxFileRecord");

    // An alpha that parses as a number converts, and its leading blank is allowed.
    r.PutAlpha(2, " 17");
    EXPECT_EQ(r.GetFieldAsLong(2), 17);
    EXPECT_EQ(r.GetFieldAsNumber(6), 70000.0);
    EXPECT_EQ(r.GetFieldAsUnsignedLong(4), 40000u);
    r.PutNumber(0, -0.5);
    // -0.5 converts to an unsigned short of 0 instead of being refused as negative.
    EXPECT_EQ(r.GetFieldAsUnsignedShort(0), 0);
    r.PutBlank(3);
    // A blank short converts to the blank long value rather than throwing.
    EXPECT_EQ(r.GetFieldAsLong(3), kxBlankLong);
}

// ---------------------------------------------------------------------------------------------
// Serial form

TEST(RecordSerial, BlankVectorOfNineFields) {
    // Nine short fields need two bytes of blank vector.
    std::vector<FieldSpec> specs(9, {'S', 6});
    auto fields = Layout(specs);
    MemRecord r(fields.get(), nullptr);
    // Only field 0 stays blank. Bit 0 of byte 0 gives 0x01, and byte 1 is 0x00.
    for (uint16_t i = 1; i < 9; ++i) r.PutShort(i, 0);
    KxMemoryStream stream;
    r.WriteBlankVector(stream);
    ASSERT_EQ(stream.GetSize(), 2u);
    EXPECT_EQ(stream.GetData()[0], 0x01);
    EXPECT_EQ(stream.GetData()[1], 0x00);

    // Now field 0 is set and field 8 is blank. Field 8 is bit 0 of byte 1, so the bytes are 0x00
    // and 0x01.
    r.PutShort(0, 0);
    r.PutBlank(8);
    // Clear empties the stream so that the second vector is written from the start.
    stream.Clear();
    r.WriteBlankVector(stream);
    EXPECT_EQ(stream.GetData()[0], 0x00);
    EXPECT_EQ(stream.GetData()[1], 0x01);
}

TEST(RecordSerial, BytesOfTheSerialForm) {
    // Six fields fit in one blank-vector byte. Field 3 is the only one never set, so it stays
    // blank.
    auto fields = Layout({{'I', 10}, {'A', 5}, {'A', 3}, {'S', 6}, {'L', 1}, {'D', 8}});
    MemRecord r(fields.get(), nullptr);
    r.PutLong(0, 258);
    r.PutAlpha(1, "ab");
    r.PutAlpha(2, "xyz");
    r.PutBoolean(4, true);
    r.PutField(5, "00010102");
    // A blank field writes no value bytes. Numbers are little-endian, so 258 is 0x02 0x01 0x00
    // 0x00.
    const Bytes expected = {0x08,                   // field 3 blank
                            0x02, 0x01, 0x00, 0x00, // 258
                            'a',  'b',  0x00,       // shorter than the field: ends in a 0 byte
                            'x',  'y',  'z',        // as long as the field: no 0 byte
                            0x01,                   // true
                            0x02, 0x00, 0x00, 0x00}; // day number 2
    EXPECT_EQ(Serialise(r), expected);
}

TEST(RecordSerial, RoundTripOfEveryType) {
    kxtest::TempDir dir;
    KxBlobFile blobs((dir / "r.txd").c_str(), kxIORead | kxIOWrite);
    // Fourteen fields, one of each type, plus a second long (12) and a second alpha (13) for the
    // blank and empty-text cases.
    auto fields = Layout({{'A', 8}, {'Y', 3}, {'I', 10}, {'S', 6}, {'U', 6}, {'W', 10},
                          {'N', 12, 3}, {'D', 8}, {'T', 9}, {'@', 17}, {'L', 1}, {'B', 20},
                          {'I', 10}, {'A', 4}});
    MemRecord r(fields.get(), &blobs);
    r.PutAlpha(0, "abcdefgh");
    r.PutBinary(1, "\x00\xff\x10");
    // -2147483647 rather than the type's minimum, in line with -32768 being the blank short.
    r.PutLong(2, -2147483647);
    r.PutShort(3, -5);
    r.PutUnsignedShort(4, 65535);
    r.PutUnsignedLong(5, 4294967295u);
    r.PutNumber(6, -1234.5);
    r.PutField(7, "99991231");
    r.PutField(8, "235959999");
    r.PutField(9, "20000229120000001");
    r.PutBoolean(10, true);
    // sizeof includes the final NUL, so the blob holds 16 bytes with a NUL in the middle.
    const char text[] = "blob\0with a NUL";
    r.PutBLOB(11, KxBlob(text, sizeof text));
    // Field 12 stays blank; field 13 holds an empty text.
    r.PutAlpha(13, "");

    Bytes serial = Serialise(r);
    MemRecord copy(fields.get(), &blobs);
    // The copy shares the blob file, so its blob number resolves to the same bytes.
    Deserialise(copy, serial);
    for (uint16_t f = 0; f < 14; ++f) {
        EXPECT_EQ(copy.GetIsBlank(f), r.GetIsBlank(f)) << f;
        EXPECT_EQ(Display(copy, f), Display(r, f)) << f;
    }
    char y[3];
    copy.GetBinary(1, y);
    EXPECT_EQ(std::string(y, 3), std::string("\x00\xff\x10", 3));
    KxBlob blob;
    copy.GetBLOB(11, blob);
    EXPECT_EQ(std::string(static_cast<const char*>(blob.GetData()), blob.GetSize()),
              std::string(text, sizeof text));
    // Writing the copy again must reproduce the same bytes.
    EXPECT_EQ(Serialise(copy), serial);
}

TEST(RecordSerial, DamagedFormsFailAndLeaveTheRecordAsItWas) {
    kxtest::TempDir dir;
    KxBlobFile blobs((dir / "r.txd").c_str(), kxIORead | kxIOWrite);
    // Three fields: a long, a 4-byte alpha and a blob.
    auto fields = Layout({{'I', 10}, {'A', 4}, {'B', 20}});
    MemRecord r(fields.get(), &blobs);
    r.PutLong(0, 5);
    const Bytes before = r.Raw();

    // Each form is cut or malformed in its own way. 0x06 blanks fields 1 and 2, so field 0's long
    // gets only two bytes. 0x05 blanks fields 0 and 2, leaving alpha "ab" with no 0 byte. 0x03
    // blanks fields 0 and 1, so the blob comes next: first with a length of 0xffffffff, then with
    // a length of 16 but only two bytes.
    const std::vector<Bytes> damaged = {
        {},                                           // no blank vector
        {0x08},                                       // a blank bit past the last field
        {0x06, 0x01, 0x00},                           // a long cut short
        {0x05, 'a', 'b'},                             // a short text without its 0 byte
        {0x03, 0xff, 0xff, 0xff, 0xff, 'x'},          // a blob length beyond the stream
        {0x03, 0x10, 0x00, 0x00, 0x00, 'x', 'y'},     // a blob cut short
    };
    for (const Bytes& b : damaged) {
        SCOPED_TRACE(testing::PrintToString(b));
        // The same record is used for every case. Each failure must leave it as it was before the
        // first one.
        KxCaught c = CatchKx([&] { Deserialise(r, b); });
        EXPECT_TRUE(c.thrown);
        EXPECT_NE(c.callpath.find("RawSerialRead() of KxFileRecord"), std::string::npos);
        EXPECT_EQ(r.Raw(), before);
    }
    // 0x08 sets bit 3, but only bits 0 to 2 belong to fields.
    EXPECT_KX(CatchKx([&] { Deserialise(r, {0x08}); }),
              "Blank vector has bits set beyond the 3 fields of the record", "KxFileRecord",
              "ReadBlankVector() of KxFileRecord\r\nRawSerialRead() of KxFileRecord");
}

// WriteRecord and ReadRecord move the raw buffer as it is, unlike the compact serial form.
TEST(RecordSerial, GenericStoredForm) {
    auto fields = Layout({{'I', 10}, {'A', 4}});
    MemRecord r(fields.get(), nullptr), copy(fields.get(), nullptr);
    r.PutLong(0, 77);
    r.PutAlpha(1, "abc");
    KxMemoryStream stream;
    r.WriteRecord(stream);
    // The stored form is exactly the raw buffer: flags plus payloads, 5 + 5 = 10 bytes here.
    EXPECT_EQ(stream.GetSize(), r.GetBufferLength());
    stream.Rewind();
    copy.ReadRecord(stream);
    EXPECT_EQ(copy.Raw(), r.Raw());
    // A short stream fails before anything changes.
    KxMemoryStream shortStream(r.Raw().data(), 3);
    MemRecord fresh(fields.get(), nullptr);
    EXPECT_TRUE(CatchKx([&] { fresh.ReadRecord(shortStream); }).thrown);
    EXPECT_TRUE(fresh.GetAllFieldsBlank());
}

// ---------------------------------------------------------------------------------------------
// Blob references

class BlobReferences : public ::testing::Test {
protected:
    // Adds two blobs of the same 10 bytes. The tests refer to them as blob numbers 1 and 2.
    void SetUp() override {
        blobs_ = std::make_unique<KxBlobFile>((dir_ / "r.txd").c_str(), kxIORead | kxIOWrite);
        for (int i = 0; i < 2; ++i) {
            int32_t n = blobs_->AddBlob(new KxBlob("0123456789", 10));
            // Two references each, so that one decrement never frees a blob.
            blobs_->IncrementReferenceCount(n);
            blobs_->IncrementReferenceCount(n);
        }
    }
    // Reads the current reference count kept by the blob file for blob n.
    int32_t Count(int32_t n) const { return blobs_->GetDescriptor(n).GetReferenceCount(); }

    kxtest::TempDir dir_;
    // Created in SetUp, because the blob file's path depends on dir_.
    std::unique_ptr<KxBlobFile> blobs_;
};

// Field 0 is a long, so only field 1 takes part in the reconciliation.
TEST_F(BlobReferences, UpdateReconcilesEachBlobField) {
    auto fields = Layout({{'I', 10}, {'B', 20}});
    // Old and new blob number of field 1; 0 stands for a blank field.
    struct Case {
        // oldBlob and newBlob are the numbers before and after. delta1 and delta2 are the expected
        // count changes for blobs 1 and 2.
        int32_t oldBlob, newBlob, delta1, delta2;
    };
    const Case cases[] = {
        {1, 2, -1, +1}, {0, 1, +1, 0}, {2, 0, 0, -1}, {1, 1, 0, 0}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldBlob) + " -> " + std::to_string(c.newBlob));
        // Fresh records start blank, so a case with 0 simply leaves the field blank.
        MemRecord oldRecord(fields.get(), blobs_.get()), newRecord(fields.get(), blobs_.get());
        if (c.oldBlob != 0) oldRecord.SetBlobNumber(1, c.oldBlob);
        if (c.newBlob != 0) newRecord.SetBlobNumber(1, c.newBlob);
        int32_t before1 = Count(1), before2 = Count(2);
        // The new record is reconciled against the old one. Only the counts change, and neither
        // record does.
        newRecord.UpdateBlobReferences(oldRecord);
        EXPECT_EQ(Count(1) - before1, c.delta1);
        EXPECT_EQ(Count(2) - before2, c.delta2);
    }
}

TEST_F(BlobReferences, IncrementAndDecrementWalkTheNonBlankBlobFields) {
    // Blob fields 0 and 2, a long at 1, and blob field 3 left blank.
    auto fields = Layout({{'B', 20}, {'I', 10}, {'B', 20}, {'B', 20}});
    MemRecord r(fields.get(), blobs_.get());
    r.SetBlobNumber(0, 1);
    r.SetBlobNumber(2, 2);
    r.PutLong(1, 2);  // not a blob field, though its value is a valid number
    // Each count goes from the fixture's 2 to 3. The long at field 1 and the blank field 3 add
    // nothing.
    r.IncrementBlobReferences();
    EXPECT_EQ(Count(1), 3);
    EXPECT_EQ(Count(2), 3);
    r.DecrementBlobReferences();
    // Two decrements take both counts from 3 to 1.
    r.DecrementBlobReferences();
    EXPECT_EQ(Count(1), 1);
    EXPECT_EQ(Count(2), 1);
    // An inline blob (number 0) has no count to change.
    r.SetBlobNumber(0, 0);
    // Blob 1's count stays at 1. Field 2 still refers to blob 2, which this check does not read.
    r.IncrementBlobReferences();
    EXPECT_EQ(Count(1), 1);
}

} // namespace
