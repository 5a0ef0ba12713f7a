/*
 * Tests TXDFile, a data set of fixed-width text lines described by an ini structure file (.kxs),
 * with a blob file (.kxb) beside the data file (.txd). TXDTest writes the three files byte by byte
 * through the EngineTest fixture, so reads can be checked against known bytes. TXDWriteTest
 * creates the set through the engine and checks what the write path leaves on disk. A blob field
 * opens with an eight-character number: 0 means the text after it is the value, and any other
 * number names a stored blob whose leading text the line repeats. The tests cover line-end
 * detection, damaged files, typed field formats, blob storage and reference counts, scrambling,
 * renaming and an exclusive lock between processes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/enginefixture.h"
#include "kxfield.h"
#include "kxini.h"
#include "kxtimestamp.h"
#include "txdfile.h"

namespace {

using kxtest::Inline;
using kxtest::Line;
using kxtest::Lines;
using kxtest::Stored;
using kxtest::TextOf;
using Records = std::vector<std::vector<std::string>>;

// Holds one field's structure-file keys. offset becomes ByteOffset, which counts from 0 unless
// StartingCol says otherwise.
struct FieldDef {
    std::string name;
    char type;
    int length;
    int offset;
};

// Numbers the sections Field1, Field2 and so on, in vector order, with the key names the engine
// reads.
std::string FieldSections(const std::vector<FieldDef>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        out += Lines({"[Field" + std::to_string(i + 1) + "]", "FieldName=" + f.name,
                      std::string("Type=") + f.type, "Length=" + std::to_string(f.length),
                      "ByteOffset=" + std::to_string(f.offset)});
    }
    return out;
}

std::string Structure(int recordLength, const std::vector<FieldDef>& fields,
                      const std::string& extra = "") {
    // extra lands after the FileInfo keys and before the first field section, so it can only add
    // FileInfo keys such as StartingCol.
    return Lines({"[FileInfo]", "Title=Test set", "NumberOfFields=" + std::to_string(fields.size()),
                  "RecordLength=" + std::to_string(recordLength), "Use CR=Y", "Use LF=Y"}) +
           extra + FieldSections(fields);
}

// Three blob fields filling lines of 100 characters, as the shipped data sets are laid out.
const std::vector<FieldDef> kBlobFields = {
    {"Name", 'B', 40, 0}, {"Note", 'B', 30, 40}, {"Code", 'B', 30, 70}};

std::string Row(const std::string& a, const std::string& b, const std::string& c,
                const std::string& end = "\r\n") {
    // The widths 40, 30 and 30 match kBlobFields, so each row's text fills exactly RecordLength
    // 100 before end.
    return Line({{a, 40}, {b, 30}, {c, 30}}, end);
}

class TXDTest : public kxtest::EngineTest {
protected:
    std::string Data() const { return Path("set.txd"); }
    // A whole data set: its blob file too, without blobs.
    void WriteSet(const std::string& structure, const std::string& data) const {
        // The blob file is written empty so that a set with blob fields always has one to open.
        Write("set.kxs", structure);
        Write("set.txd", data);
        Write("set.kxb", "");
    }
    KxCaught OpenFails() const {
        // Opens read-only, the default mode, and reports what was thrown instead of letting it
        // escape.
        return CatchKx([&] {
            TXDFile file;
            file.Open(Data().c_str());
        });
    }
};

// ---------------------------------------------------------------------------------------------
// The read path over files written byte by byte

struct LineEndCase {
    const char* name;
    std::string end;
    int16_t kind;
};

class TXDLineEnds : public TXDTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(TXDLineEnds, KindAndLengthComeFromTheDataAndEveryFieldReadsBack) {
    // The structure claims CR LF for every case. The data decides both the kind and the line
    // length, which is 100 plus one or two end characters.
    const std::string& end = GetParam().end;
    // "Use CR" and "Use LF" say CR LF; the data decides.
    WriteSet(Structure(100, kBlobFields),
             Row(Inline("1.0"), "", "", end) +
                 Row(Inline("Cisplatin"), Stored(1, "Platinum compound"), Inline("CDDP"), end) +
                 Row(Inline("Etoposide"), "", Stored(2, "VP"), end));
    // The stored texts end in NUL, as in the shipped sets. Blob 1's text holds a CR LF of its own
    // that must come back unchanged.
    Write("set.kxb", kxtest::BlobFileOf({std::string("Platinum compound\r\nforms DNA adducts") +
                                             '\0',
                                         std::string("VP-16") + '\0'}));

    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_EQ(file.GetEOLType(), GetParam().kind);
    EXPECT_EQ(file.GetLineLength(), 100 + static_cast<int32_t>(end.size()));
    EXPECT_EQ(file.GetNumberOfRecords(), 3);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    // After Open, the selection covers all three records and the current record is the first.
    EXPECT_EQ(file.GetSelection().GetCount(), 3);
    file.Close();

    EXPECT_EQ(kxtest::ReadEveryField(Data()),
              (Records{{"1.0", "", ""},
                       {"Cisplatin", "Platinum compound\r\nforms DNA adducts", "CDDP"},
                       {"Etoposide", "", "VP-16"}}));
}

INSTANTIATE_TEST_SUITE_P(Ends, TXDLineEnds,
                         ::testing::Values(LineEndCase{"CRLF", "\r\n", kxEOLCRLF},
                                           LineEndCase{"LF", "\n", kxEOLLF},
                                           LineEndCase{"CR", "\r", kxEOLCR}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TXDTest, AnEmptyDataFileHasNoRecordsAndCRLFLinesOfRecordLengthPlusTwo) {
    // With no data there is no line end to inspect. CR LF is assumed, the line length is 100 + 2,
    // and the current record is 0.
    WriteSet(Structure(100, kBlobFields), "");
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_EQ(file.GetNumberOfRecords(), 0);
    EXPECT_EQ(file.GetEOLType(), kxEOLCRLF);
    EXPECT_EQ(file.GetLineLength(), 102);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 0);
    KxCaught c = CatchKx([&] { file.GotoRecord(1); });
    // The error reports the empty range as [1..0].
    EXPECT_EQ(c.message, "Record number 1 is out of range [1..0]");
    EXPECT_EQ(c.callpath, "GotoRecord() of TXDFile");
}

TEST_F(TXDTest, StartingColOneCountsColumnsFromOne) {
    // With StartingCol 1, ByteOffsets 1 and 4 are columns counted from 1, so they read characters
    // 0 to 2 and 3 to 9.
    WriteSet(Lines({"[FileInfo]", "RecordLength=10", "StartingCol=1", "[Field1]", "FieldName=A",
                    "Type=A", "Length=3", "ByteOffset=1", "[Field2]", "FieldName=B", "Type=A",
                    "Length=7", "ByteOffset=4"}),
             "abcdefghij\r\n");
    TXDFile file;
    file.Open(Data().c_str());
    char text[16];
    EXPECT_STREQ(file.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true), "abc");
    EXPECT_STREQ(file.GetCurrentRecord()->GetAlpha(1, text, sizeof text, true), "defghij");
}

// Every damage fails on opening with the message, never with a crash or a wrong count.
struct Damage {
    const char* name;
    std::string structure;
    std::string data;
    std::string message;  // "%s" stands for the data file's path
};

class TXDDamage : public TXDTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(TXDDamage, OpeningFailsWithTheMessage) {
    WriteSet(GetParam().structure, GetParam().data);
    KxCaught c = OpenFails();
    std::string expected = GetParam().message;
    // Substitutes the data file's path, which depends on the fixture's directory, for the %s in
    // the expected message.
    if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, Data());
    EXPECT_TRUE(c.thrown);
    EXPECT_EQ(c.message, expected);
    EXPECT_NE(c.callpath.find("Open() of TXDFile"), std::string::npos) << c.callpath;
}

const std::string kRow = Row("x", "y", "z");
const std::vector<FieldDef> kAlpha100 = {{"Text", 'A', 100, 0}};

// Each case damages the structure or the data in one way. A last line cut short fails, and so does
// a second line whose end is not where the first line's length puts it. Without any CR or LF in
// the first record, no line length can be found. Fields must fit both RecordLength (1 to 32767; a
// missing key reads as 0) and the width measured from the data, which is 60 in
// FieldsReachPastTheLines. Under StartingCol -2147483648, offset 0 less that value is 2147483648,
// one past INT32_MAX, yet the field must still be refused.
INSTANTIATE_TEST_SUITE_P(
    Files, TXDDamage,
    ::testing::Values(
        // Three lines of 102 and a fourth of 100 without its CR LF: (406 + 2) / 102 = 4 records.
        Damage{"LastLineWithoutLineEnd", Structure(100, kAlpha100),
               kRow + kRow + kRow + std::string(100, 'x'),
               "The end-of-line indicator is missing from the last record."},
        Damage{"TruncatedInsideTheLastLine", Structure(100, kAlpha100),
               kRow + kRow + kRow + std::string(40, 'x'),
               "The end-of-line indicator is missing from the last record."},
        Damage{"TruncatedInsideTheSecondLine", Structure(100, kAlpha100),
               kRow + std::string(50, 'x'),
               "Line termination character not found in second record of %s with line length "
               "102."},
        Damage{"SecondLineOfAnotherLength", Structure(100, kAlpha100),
               kRow + std::string(101, 'x') + "\r\n" + kRow,
               "Line termination character not found in second record of %s with line length "
               "102."},
        Damage{"NoLineEndInTheFirstLine", Structure(100, kAlpha100), std::string(300, 'x'),
               "EOL indicator (CR or LF) not found at end of first record."},
        Damage{"TruncatedFirstLine", Structure(100, kAlpha100), std::string(60, 'x'),
               "EOL indicator (CR or LF) not found at end of first record."},
        Damage{"FieldsReachPastTheLines", Structure(100, kAlpha100),
               std::string(60, 'x') + "\r\n" + std::string(60, 'y') + "\r\n",
               "TXD line length is 60, but last field ends on 100"},
        Damage{"FieldsEndPastRecordLength", Structure(50, kAlpha100), kRow,
               "TXD record length is 50, but last field ends on 100"},
        Damage{"RecordLengthZero", Structure(0, kAlpha100), kRow,
               "Record length (value=0) is out of range [1..32767]"},
        Damage{"RecordLengthTooLarge", Structure(40000, kAlpha100), kRow,
               "Record length (value=40000) is out of range [1..32767]"},
        Damage{"RecordLengthMissing",
               Lines({"[FileInfo]"}) + FieldSections(kAlpha100), kRow,
               "Record length (value=0) is out of range [1..32767]"},
        Damage{"FieldBeforeStartingCol",
               Lines({"[FileInfo]", "RecordLength=100", "StartingCol=1"}) +
                   FieldSections({{"Text", 'A', 10, 0}}),
               kRow, "Field 0 has ByteOffset 0, outside the record from StartingCol 1"},
        // The offset less the lowest 32-bit number overflowed 32 bits.
        Damage{"StartingColAtTheLowestInteger",
               Lines({"[FileInfo]", "RecordLength=100", "StartingCol=-2147483648"}) +
                   FieldSections({{"Text", 'A', 10, 0}}),
               kRow,
               "Field 0 has ByteOffset 0, outside the record from StartingCol -2147483648"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A sparse file of a few bytes on disk may claim half a billion records: the limit is tested
// before anything is sized by the count.
TEST_F(TXDTest, ARecordLimitIsTestedBeforeTheCountSizesAnything) {
    // Two lines of 12 bytes: 10 characters and CR LF.
    WriteSet(Structure(10, {{"Text", 'A', 10, 0}}), "abcdefghij\r\nabcdefghij\r\n");
    // Extends the file to 6 GiB rounded down to a whole line: 6 * 2^30 / 12 = 536870912 records.
    // Most of it is a hole, so the disk holds little.
    ASSERT_EQ(::truncate(Data().c_str(), int64_t{6} * 1024 * 1024 * 1024 / 12 * 12), 0);
    TXDFile file;
    file.SetRecordLimit(32767);
    KxCaught c = CatchKx([&] { file.Open(Data().c_str()); });
    EXPECT_EQ(c.message,
              "The data set \"" + Data() +
                  "\" holds 536870912 records; at most 32767 can be read.");
    // The limit is tested in KxFile's OpenFinish rather than in TXDFile's own Open.
    EXPECT_NE(c.callpath.find("OpenFinish() of KxFile"), std::string::npos) << c.callpath;
}

TEST_F(TXDTest, TheFirstLineEndCannotHideInTheRecordLengthWindow) {
    // An LF line of 50 characters under RecordLength 100 is followed, within the 102 bytes
    // examined, by a CR inside the second line's text: the LF that comes first decides.
    std::string line = std::string(49, 'a') + "\n";
    WriteSet(Structure(100, {{"Text", 'A', 40, 0}}), line + std::string(10, 'b') + "\r" +
                                                         std::string(38, 'b') + "\n" + line);
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_EQ(file.GetEOLType(), kxEOLLF);
    EXPECT_EQ(file.GetLineLength(), 50);
    EXPECT_EQ(file.GetNumberOfRecords(), 3);
}

TEST_F(TXDTest, ALineOfAnotherLengthFurtherOnFailsWhenItIsRead) {
    // The lines are 102, 102, 101, 103 and 102 bytes long, 510 in all, which is 5 × 102, so Open
    // counts five records. Record 3's window, from 204 to 305, does not end in CR LF, so reading
    // it fails. Record 5 starts at 408, exactly where the last whole row begins, so it reads.
    WriteSet(Structure(100, kAlpha100), kRow + kRow + std::string(99, 'x') + "\r\n" +
                                            std::string(101, 'x') + "\r\n" + kRow);
    TXDFile file;
    file.Open(Data().c_str());
    file.GotoRecord(2);
    KxCaught c = CatchKx([&] { file.GotoRecord(3); });
    EXPECT_EQ(c.message, "Line termination character not found in record 3 of " + Data() +
                             " with line length 102.");
    EXPECT_EQ(c.callpath, "GotoRecord() of TXDFile");
    file.GotoRecord(5);
    KxCaught beyond = CatchKx([&] { file.GotoRecord(6); });
    EXPECT_EQ(beyond.message, "Record number 6 is out of range [1..5]");
    EXPECT_EQ(CatchKx([&] { file.GotoRecord(0); }).message,
              "Record number 0 is out of range [1..5]");
}

// ---------------------------------------------------------------------------------------------
// Blob fields

TEST_F(TXDTest, GetBLOBReadsInlineTextStoredBlobsAndBlankFields) {
    // Twelve blobs are written so that number 12 is in the blob file's table. Blob 12 has its own
    // text so that its read can be told apart from the others.
    std::vector<std::string> blobs(12, std::string("unused") + '\0');
    blobs[11] = std::string("Blob twelve") + '\0';
    WriteSet(Structure(40, {{"Text", 'B', 40, 0}}),
             Line({{"0       Hello", 40}}) + Line({{"12      ", 40}}) + Line({{"", 40}}) +
                 Line({{"99      ", 40}}));
    Write("set.kxb", kxtest::BlobFileOf(blobs));
    TXDFile file;
    file.Open(Data().c_str());
    KxBlob blob;
    // Number 0 means inline text. The blob returned holds Hello followed by a NUL.
    file.GetCurrentRecord()->GetBLOB(0, blob);
    EXPECT_EQ(TextOf(blob), std::string("Hello") + '\0');
    file.GotoRecord(2);
    file.GetCurrentRecord()->GetBLOB(0, blob);
    EXPECT_EQ(TextOf(blob), std::string("Blob twelve") + '\0');
    // The blob field map reports the number the current record's field 0 holds.
    EXPECT_EQ(file.GetBlobFieldMap().GetBlobNumber(0), 12);
    file.GotoRecord(3);
    file.GetCurrentRecord()->GetBLOB(0, blob);
    // A blank field gives an empty blob, not an error.
    EXPECT_EQ(blob.GetSize(), 0u);
    // A number beyond the blob file's table is a library failure, not a crash.
    file.GotoRecord(4);
    KxCaught c = CatchKx([&] { file.GetCurrentRecord()->GetBLOB(0, blob); });
    EXPECT_TRUE(c.thrown);
    EXPECT_NE(c.callpath.find("GetBLOB() of TXDRec"), std::string::npos) << c.callpath;
}

// Under a lock the lines and blobs are read in place; the texts are GetBLOB's, a refusal is
// GetBLOB's, and the file's record keeps its line when the lock goes and the file is cut short.
TEST_F(TXDTest, ReadInPlaceTheTextsAreGetBLOBsAndTheRecordOutlivesTheLock) {
    std::vector<std::string> blobs(12, std::string("unused") + '\0');
    // The embedded NUL makes std::string(blob.GetText()) stop after Blob, so both readings are
    // compared up to that point.
    blobs[11] = std::string("Blob\0twelve") + '\0';
    WriteSet(Structure(40, {{"Text", 'B', 40, 0}}),
             Line({{"0       Hello  ", 40}}) + Line({{"12      ", 40}}) + Line({{"", 40}}) +
                 Line({{"99      ", 40}}));
    Write("set.kxb", kxtest::BlobFileOf(blobs));
    TXDFile file;
    file.Open(Data().c_str());
    // Passing true takes the exclusive lock, and reads made under it go in place, as the test's
    // name says.
    KxTransaction* transaction = file.BeginTransaction(true);
    KxBlob blob, spare;
    for (int32_t r = 1; r <= 3; ++r) {
        file.GotoRecord(r);
        file.GetCurrentRecord()->GetBLOB(0, blob);
        EXPECT_EQ(file.GetCurrentRecord()->GetBLOBText(0, spare), std::string(blob.GetText()))
            << r;
    }
    file.GotoRecord(4);
    KxCaught refused = CatchKx([&] { file.GetCurrentRecord()->GetBLOBText(0, spare); });
    // Blob 99 is beyond the table. GetBLOBText and GetBLOB must refuse it with the same message
    // and call path.
    KxCaught alsoRefused = CatchKx([&] { file.GetCurrentRecord()->GetBLOB(0, blob); });
    EXPECT_TRUE(refused.thrown);
    EXPECT_EQ(refused.message, alsoRefused.message);
    EXPECT_EQ(refused.callpath, alsoRefused.callpath);
    file.GotoRecord(2);
    file.EndTransaction(transaction);
    {
        KxIO cutter(Data().c_str(), kxIORead | kxIOWrite);
        cutter.Truncate64(0);
    }
    EXPECT_EQ(file.GetCurrentRecord()->GetBLOBIndex(0), 12);
    EXPECT_EQ(file.GetBlobFieldMap().GetBlobNumber(0), 12);
}

TEST_F(TXDTest, GetBLOBNeedsABlobFileAndAFieldOfAtMost253Characters) {
    // The only field is of type A, so the set has no blob field. GetBLOB then has no blob file to
    // read from, even though set.kxb exists.
    WriteSet(Structure(260, {{"Text", 'A', 260, 0}}), Line({{"0       Hello", 260}}));
    TXDFile file;
    file.Open(Data().c_str());
    KxBlob blob;
    EXPECT_KX(CatchKx([&] { file.GetCurrentRecord()->GetBLOB(0, blob); }),
              "No BLOB file pointer available.", "TXDRec", "GetBLOB() of TXDRec");

    file.Close();
    // A blob field of 260 characters fails as soon as the set is opened. The blob number is read
    // through a 254-byte buffer, and the field needs 260 + 1.
    WriteSet(Structure(260, {{"Text", 'B', 260, 0}}), Line({{"0       Hello", 260}}));
    EXPECT_EQ(OpenFails().message,
              "Buffer 254 too small in GetAlpha() of TXDRec; need buffer length of 261");
}

TEST_F(TXDTest, PutBLOBKeepsShortPrintableTextsInTheLineAndStoresTheRest) {
    WriteSet(Structure(40, {{"Text", 'B', 40, 0}}), "");
    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    std::unique_ptr<TXDRec> record(file.GetNewRecord());
    auto put = [&](const std::string& value) {
        KxBlob blob(value.data(), static_cast<uint32_t>(value.size()));
        // Field 0 is 40 characters wide: the eight-character number leaves 32 for text.
        record->PutBLOB(0, blob);
        return std::string(record->GetLine(), 40);
    };
    auto padded = [](std::string s) {
        s.resize(40, ' ');
        return s;
    };
    EXPECT_EQ(put("Hello"), padded("0       Hello"));
    EXPECT_EQ(file.GetBlobFile()->GetNumberOfDescriptors(), 0);
    // 31 printable bytes still fit the 32 after the number; 32 do not.
    EXPECT_EQ(put(std::string(31, 'a')), padded("0       " + std::string(31, 'a')));
    std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // Forty characters do not fit, so the text is stored as blob 1. The line keeps the number and
    // the first 32 characters.
    EXPECT_EQ(put(forty), "1       " + forty.substr(0, 32));
    // A line break forces storage as blob 2. The line repeats the text only up to the break.
    EXPECT_EQ(put("two\nlines"), padded("2       two"));
    // A NUL byte also forces storage, as blob 3, and the line shows the text before it.
    EXPECT_EQ(put(std::string("Hello") + '\0'), padded("3       Hello"));
    // An empty value blanks the whole field, number included.
    EXPECT_EQ(put(""), padded(""));
    KxBlob stored;
    file.GetBlobFile()->GetBlob(1, stored);
    EXPECT_EQ(TextOf(stored), forty);
}

TEST_F(TXDTest, PutAlphaRefusesLineBreaksAndTextsLongerThanTheField) {
    WriteSet(Structure(10, {{"Code", 'A', 5, 0}, {"Rest", 'A', 5, 5}}), "");
    TXDFile file;
    file.Open(Data().c_str());
    std::unique_ptr<TXDRec> record(file.GetNewRecord());
    record->PutAlpha(0, "abc");
    // A newline is refused, and the earlier abc stays in the field, as the line check shows.
    EXPECT_KX(CatchKx([&] { record->PutAlpha(0, "a\nb"); }),
              "TXD files do not support embedded returns in ALPHA fields", "TXDRec",
              "PutAlpha() of TXDRec");
    // Fields are padded with spaces to their width, and CR LF follows RecordLength 10.
    EXPECT_EQ(std::string(record->GetLine(), 12), "abc       \r\n");
    EXPECT_KX(CatchKx([&] { record->PutAlpha(0, "abcdef"); }),
              "String \"abcdef\" of length 6 too large in PutAlpha() of TXDRec; max length 5",
              "TXDRec", "PutAlpha() of TXDRec");
    EXPECT_TRUE(record->GetIsBlank(0));
    record->PutAlpha(1, "vwxyz");
    EXPECT_EQ(std::string(record->GetLine(), 12), "     vwxyz\r\n");
    char small[5];
    // GetAlpha needs the field length plus one for the terminator, so a 5-character field needs a
    // 6-byte buffer.
    EXPECT_EQ(CatchKx([&] { record->GetAlpha(1, small, sizeof small, true); }).message,
              "Buffer 5 too small in GetAlpha() of TXDRec; need buffer length of 6");
}

// ---------------------------------------------------------------------------------------------
// Typed fields

class TXDTypes : public TXDTest {
protected:
    void SetUp() override {
        TXDTest::SetUp();
        // One field for each type letter, packed back to back from 0. The widths fit each format:
        // 11 for a signed 32-bit number, 17 for a timestamp, and so on.
        WriteSet(Structure(120, {{"I", 'I', 11, 0},
                                 {"W", 'W', 10, 11},
                                 {"S", 'S', 6, 21},
                                 {"U", 'U', 5, 27},
                                 {"N", 'N', 10, 32},
                                 {"L", 'L', 1, 42},
                                 {"D", 'D', 8, 43},
                                 {"T", 'T', 9, 51},
                                 {"@", '@', 17, 60},
                                 {"Y", 'Y', 4, 77},
                                 {"A", 'A', 10, 81}}),
                 "");
        file_.Open(Data().c_str());
        record_.reset(file_.GetNewRecord());
    }
    std::string Field(int offset, int length) const {
        return std::string(record_->GetLine() + offset, static_cast<size_t>(length));
    }

    TXDFile file_;
    std::unique_ptr<TXDRec> record_;
};

TEST_F(TXDTypes, BlankFieldsReadAsTheSentinels) {
    // Blank fields read as sentinels: the lowest value for signed integers, 0 for unsigned ones,
    // -1e30 for numbers and false for booleans.
    EXPECT_EQ(record_->GetLong(0), INT32_MIN);
    EXPECT_EQ(record_->GetUnsignedLong(1), 0u);
    EXPECT_EQ(record_->GetShort(2), INT16_MIN);
    EXPECT_EQ(record_->GetUnsignedShort(3), 0);
    EXPECT_EQ(record_->GetNumber(4), -1e30);
    EXPECT_FALSE(record_->GetBoolean(5));
    KxTimestamp stamp;
    // The timestamp is filled first, so the blank field's read must overwrite it with the empty
    // text.
    stamp.SetCString("20240102030405006");
    record_->GetTimestamp(8, stamp);
    EXPECT_STREQ(stamp.GetCString(), KxTimestamp::kxEmptyText);
}

TEST_F(TXDTypes, ValuesAreStoredAsLeftJustifiedTextAndReadBack) {
    record_->PutLong(0, -2147483647);
    record_->PutUnsignedLong(1, 4000000000u);
    record_->PutShort(2, -123);
    record_->PutUnsignedShort(3, 65535);
    record_->PutNumber(4, 3.25);
    record_->PutBoolean(5, true);
    KxDate date;
    date.SetCString("20240229");
    record_->PutDate(6, date);
    KxTime time;
    time.SetCString("235958123");
    record_->PutTime(7, time);
    KxTimestamp stamp;
    stamp.SetCString("19991231235959999");
    record_->PutTimestamp(8, stamp);
    record_->PutAlpha(10, "text");

    EXPECT_EQ(Field(0, 11), "-2147483647");
    EXPECT_EQ(Field(11, 10), "4000000000");
    EXPECT_EQ(Field(21, 6), "-123  ");
    EXPECT_EQ(Field(27, 5), "65535");
    // Without a Precision key, 3.25 is written with no decimals, as 3.
    EXPECT_EQ(Field(32, 10), "3         ");  // no Precision: no decimals
    EXPECT_EQ(Field(42, 1), "1");
    EXPECT_EQ(Field(43, 8), "20240229");
    EXPECT_EQ(Field(51, 9), "235958123");
    EXPECT_EQ(Field(60, 17), "19991231235959999");

    EXPECT_EQ(record_->GetLong(0), -2147483647);
    EXPECT_EQ(record_->GetUnsignedLong(1), 4000000000u);
    EXPECT_EQ(record_->GetShort(2), -123);
    EXPECT_EQ(record_->GetUnsignedShort(3), 65535);
    EXPECT_TRUE(record_->GetBoolean(5));
    KxDate readDate;
    record_->GetDate(6, readDate);
    EXPECT_STREQ(readDate.GetText().GetCString(), "20240229");
    KxTime readTime;
    record_->GetTime(7, readTime);
    EXPECT_STREQ(readTime.GetCString(), "235958123");
    KxTimestamp readStamp;
    record_->GetTimestamp(8, readStamp);
    EXPECT_STREQ(readStamp.GetCString(), "19991231235959999");

    // The boolean field reads 1 as true and 0 as false.
    record_->PutAlpha(5, "0");
    EXPECT_FALSE(record_->GetBoolean(5));
    // Type Y is binary, which TXD files refuse for both writing and reading.
    EXPECT_EQ(CatchKx([&] { record_->PutBinary(9, "abcd"); }).message,
              "TXDFiles do not support BINARY fields");
    char bytes[4];
    EXPECT_EQ(CatchKx([&] { record_->GetBinary(9, bytes); }).message,
              "TXDFiles do not support BINARY fields");
}

TEST_F(TXDTest, NumbersTakeTheFieldsPrecision) {
    WriteSet(Lines({"[FileInfo]", "RecordLength=10", "[Field1]", "FieldName=N", "Type=N",
                    "Length=10", "Precision=2"}),
             "");
    TXDFile file;
    file.Open(Data().c_str());
    std::unique_ptr<TXDRec> record(file.GetNewRecord());
    // Precision 2 writes two decimals: 3.5 becomes 3.50, left-justified in 10 characters.
    record->PutNumber(0, 3.5);
    EXPECT_EQ(std::string(record->GetLine(), 10), "3.50      ");
    EXPECT_DOUBLE_EQ(record->GetNumber(0), 3.5);
    // 1e12 with two decimals is 16 characters, more than the 10 the field allows. The error comes
    // from PutAlpha, which PutNumber's text passes through.
    EXPECT_EQ(CatchKx([&] { record->PutNumber(0, 1e12); }).message,
              "String \"1000000000000.00\" of length 16 too large in PutAlpha() of TXDRec; max "
              "length 10");
}

// ---------------------------------------------------------------------------------------------
// Writing, reopening, scrambling

KxPointerVector<KxField> Layout() {
    KxPointerVector<KxField> fields;
    struct Def {
        const char* name;
        char type;
        int16_t length;
    };
    for (const Def& d : {Def{"Name", 'B', 24}, Def{"Text", 'B', 20}, Def{"Count", 'I', 6}}) {
        auto* field = new KxField();
        field->SetName(d.name);
        field->SetType(d.type);
        field->SetLength(d.length);
        fields.push_back(field);
    }
    return fields;
}

// Fills the file's current record and appends or inserts it.
void PutRow(TXDFile& file, KxFileRecord& record, const std::string& name, const std::string& text,
            int32_t count) {
    KxBlob a(name.data(), static_cast<uint32_t>(name.size()));
    KxBlob b(text.data(), static_cast<uint32_t>(text.size()));
    // Clear comes first, so nothing from the record's previous contents carries into the new row.
    record.Clear();
    record.PutBLOB(0, a);
    record.PutBLOB(1, b);
    record.PutLong(2, count);
}

class TXDWriteTest : public TXDTest {
protected:
    void SetUp() override {
        TXDTest::SetUp();
        TXDFile maker;
        KxPointerVector<KxField> fields = Layout();
        maker.PackFields(fields);
        // Builds an empty data set through the engine: PackFields assigns offsets, then Create
        // writes the structure file and an empty data file.
        maker.Create(Data().c_str(), fields, 0, false);
    }
    Records ReadBack(const char* password = nullptr) const {
        // The Count field holds no blob number.
        return kxtest::ReadEveryField(Data(), password, 2);
    }
};

TEST_F(TXDWriteTest, CreateWritesTheStructureAndAnEmptyDataFile) {
    EXPECT_EQ(Read("set.txd"), "");
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_EQ(file.GetRecordLength(), 50);
    EXPECT_EQ(file.GetNumberOfFieldsRead(), 3);
    EXPECT_EQ(file.FieldGetInfo(2).GetByteOffset(), 44);
    // Create writes FileName, Use CR, Use LF and StartingCol 0, but no Title, and leaves the data
    // file empty.
    EXPECT_EQ(file.GetDriverConstant(), 30);
    KxIniFile structure(Path("set.kxs").c_str());
    KxIniSection& info = *structure.GetSection("FileInfo");
    EXPECT_STREQ(info.GetString("FileName", "?"), "set.txd");
    EXPECT_STREQ(info.GetString("Use CR", "?"), "Y");
    EXPECT_STREQ(info.GetString("Use LF", "?"), "Y");
    EXPECT_STREQ(info.GetString("StartingCol", "?"), "0");
    EXPECT_STREQ(info.GetString("Title", "absent"), "absent");
}

TEST_F(TXDWriteTest, CreateRefusesExistingFilesAndLeavesNothingBehind) {
    TXDFile file;
    KxPointerVector<KxField> fields = Layout();
    file.PackFields(fields);
    KxCaught header =
        CatchKx<KxFileException>([&] { file.Create(Data().c_str(), fields, 0, false); });
    // The existing set.kxs from SetUp makes Create fail before it writes anything.
    EXPECT_EQ(header.message, "Header file \"" + Path("set.kxs") + "\" already exists");

    Write("other.txd", "keep");
    std::string other = Path("other.txd");
    // Only the data file exists here. Create must refuse it, leave its bytes alone and write no
    // structure file.
    KxCaught data = CatchKx<KxFileException>([&] { file.Create(other.c_str(), fields, 0, false); });
    EXPECT_EQ(data.message, "Data file \"" + other + "\" already exists");
    EXPECT_FALSE(KxIOInterface::Exists(Path("other.kxs").c_str()));
    EXPECT_EQ(Read("other.txd"), "keep");
}

TEST_F(TXDWriteTest, AppendInsertDeleteAndModifyKeepRecordsAndBlobsInStep) {
    // This text has a line break, so it cannot stay inline and is stored.
    const std::string longText = "Leucovorin is given\r\nbefore fluorouracil.";
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *file.GetCurrentRecord();
        PutRow(file, record, "Version", "1.0", 1);
        EXPECT_EQ(file.DataAppend(record), 1);
        PutRow(file, record, "Fluorouracil", longText, 2);
        EXPECT_EQ(file.DataAppend(record), 2);
        // The 33-character name exceeds the 16 characters left in a 24-wide field after the
        // number, so it is stored.
        PutRow(file, record, "A name far too long to fit inline", "short", 3);
        EXPECT_EQ(file.DataAppend(record), 3);
        PutRow(file, record, "Inserted", "first", 4);
        // Inserting at 1 shifts the three appended records down one. Version moves to 2, which
        // DataDelete then removes.
        EXPECT_EQ(file.DataInsert(1, record), 1);
        EXPECT_EQ(file.GetNumberOfRecords(), 4);
        file.DataDelete(2);  // "Version"
        EXPECT_EQ(file.GetNumberOfRecords(), 3);
        // Record 2 is now Fluorouracil: its long text gives way to another stored one.
        file.GotoRecord(2);
        // 30 z's exceed the 12 text characters of the 20-wide Text field, so they need a new
        // stored blob. Writing them frees the long text's blob.
        PutRow(file, record, "Fluorouracil", std::string(30, 'z'), 5);
        file.DataModify(2, record);
        file.Close();
    }
    EXPECT_EQ(ReadBack(), (Records{{"Inserted", "first"},
                                   {"Fluorouracil", std::string(30, 'z')},
                                   {"A name far too long to fit inline", "short"}}));
    // Three lines of 50 characters plus CR LF each.
    EXPECT_EQ(Read("set.txd").size(), 3u * 52u);

    // The long text was freed when its record changed; the two stored blobs remain, each
    // referred to once.
    KxBlobFile blobs(Data().c_str(), kxIORead);
    // Counts only allocated descriptors. The long name and the 30 z's remain, and the freed one
    // does not count.
    int32_t allocated = 0;
    for (int32_t n = 1; n <= blobs.GetNumberOfDescriptors(); ++n) {
        const KxBlobDescriptor& d = blobs.GetDescriptor(n);
        if (!d.IsAllocated()) continue;
        ++allocated;
        EXPECT_EQ(d.GetReferenceCount(), 1) << n;
    }
    EXPECT_EQ(allocated, 2);
}

TEST_F(TXDWriteTest, AModifyThatKeepsABlobKeepsIt) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *file.GetCurrentRecord();
        // 40 q's exceed 12 characters, so they are stored as blob 1.
        PutRow(file, record, "Name", std::string(40, 'q'), 1);
        file.DataAppend(record);
        file.Close();
    }
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *file.GetCurrentRecord();
        record.PutLong(2, 7);  // the blob field is left as it is
        file.DataModify(1, record);
        file.Close();
    }
    EXPECT_EQ(ReadBack(), (Records{{"Name", std::string(40, 'q')}}));
    KxBlobFile blobs(Data().c_str(), kxIORead);
    ASSERT_EQ(blobs.GetNumberOfDescriptors(), 1);
    EXPECT_EQ(blobs.GetDescriptor(1).GetReferenceCount(), 1);
}

TEST_F(TXDWriteTest, AnOutOfPlaceModifyWithBlobsIsRefusedBeforeAnythingIsWritten) {
    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    KxFileRecord& record = *file.GetCurrentRecord();
    PutRow(file, record, "One", "1", 1);
    file.DataAppend(record);
    PutRow(file, record, "Two", "2", 2);
    file.DataAppend(record);
    file.GotoRecord(2);
    std::unique_ptr<TXDRec> other(file.GetNewRecord());
    // The file's current record is 2, while another buffer writes to record 1. With blob fields
    // present, this is refused before either line changes.
    PutRow(file, *other, "Changed", "x", 3);
    EXPECT_KX(CatchKx([&] { file.DataModify(1, *other); }),
              "TXD file can not handle out-of-place modifies when BLOBs are used", "TXDFile",
              "DataModify() of TXDFile");
    file.Close();
    EXPECT_EQ(ReadBack(), (Records{{"One", "1"}, {"Two", "2"}}));
}

TEST_F(TXDWriteTest, EncryptScramblesTheRecordsAndDecryptRestoresTheBytes) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *file.GetCurrentRecord();
        PutRow(file, record, "Cyclophosphamide", "Alkylating agent\r\nof the nitrogen mustards", 1);
        file.DataAppend(record);
        PutRow(file, record, "Methotrexate", "MTX", 2);
        file.DataAppend(record);
        file.Close();
    }
    const std::string plain = Read("set.txd");
    const Records expected = ReadBack();
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        // Scrambles the data file in place under the password, keeping its size and record count.
        file.KxEncrypt("secret");
        EXPECT_STREQ(file.GetPassword(), "secret");
        EXPECT_EQ(file.GetNumberOfRecords(), 2);
        file.Close();
    }
    const std::string scrambled = Read("set.txd");
    EXPECT_EQ(scrambled.size(), plain.size());
    EXPECT_EQ(scrambled.find("Methotrexate"), std::string::npos);
    // Line ends are left as they are: bytes 50 and 51 are still the first line's CR LF.
    EXPECT_EQ(scrambled.substr(50, 2), "\r\n");

    // Reading without the password, or with the wrong one, fails with the same message.
    EXPECT_EQ(CatchKx([&] { ReadBack(); }).message, "Invalid password");
    EXPECT_EQ(CatchKx([&] { ReadBack("wrong"); }).message, "Invalid password");
    EXPECT_EQ(ReadBack("secret"), expected);

    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite, "secret");
    // Decrypting needs the password the data was scrambled with.
    EXPECT_EQ(CatchKx([&] { file.KxDecrypt("wrong"); }).message,
              "Invalid password modification attempted.");
    file.KxDecrypt("secret");
    file.Close();
    // Decrypting restores the data file byte for byte.
    EXPECT_EQ(Read("set.txd"), plain);
    EXPECT_EQ(ReadBack(), expected);
}

// Decrypting reads the last field's end from the structure file again; its numbers may be any
// 32-bit values, and their sum must not overflow.
TEST_F(TXDWriteTest, DecryptCopesWithExtremeNumbersInTheStructureFile) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *file.GetCurrentRecord();
        PutRow(file, record, "Vincristine", "VCR", 1);
        file.DataAppend(record);
        file.KxEncrypt("secret");
        file.Close();
    }
    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite, "secret");
    {
        KxIniFile structure(Path("set.kxs").c_str());
        KxIniSection& info = *structure.GetSection("FileInfo");
        // These values are written into the structure file after Open, behind the open file's
        // back. INT32_MAX + INT32_MAX, with StartingCol at its lowest, does not fit 32 bits, yet
        // the decrypt must still restore the data.
        info.SetInt("StartingCol", INT32_MIN);
        KxString last;
        last.printf("Field%d", info.GetInt("NumberOfFields", 0));
        structure.GetSection(last)->SetInt("ByteOffset", INT32_MAX);
        structure.GetSection(last)->SetInt("Length", INT32_MAX);
        structure.Write();
    }
    file.KxDecrypt("secret");
    file.Close();
    EXPECT_EQ(ReadBack()[0][0], "Vincristine");
}

TEST_F(TXDWriteTest, EmptyAndRenameFileWorkOnTheWholeDataSet) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *file.GetCurrentRecord();
        // 45 d's exceed 12 characters and are stored in the blob file, so the rename must carry
        // the .kxb along.
        PutRow(file, record, "Doxorubicin", std::string(45, 'd'), 1);
        file.DataAppend(record);
        file.Close();
    }
    TXDFile renamer;
    std::string renamed = Path("renamed.txd");
    // The data, blob and structure files all take the new name, and the structure's FileName key
    // follows.
    renamer.RenameFile(Data().c_str(), renamed.c_str());
    EXPECT_FALSE(KxIOInterface::Exists(Data().c_str()));
    EXPECT_FALSE(KxIOInterface::Exists(Path("set.kxb").c_str()));
    EXPECT_EQ(kxtest::ReadEveryField(renamed, nullptr, 2)[0][1], std::string(45, 'd'));
    KxIniFile structure(Path("renamed.kxs").c_str());
    EXPECT_STREQ(structure.GetSection("FileInfo")->GetString("FileName", ""), "renamed.txd");

    TXDFile file;
    file.Open(renamed.c_str(), kxIORead | kxIOWrite);
    // Empty clears both the data file and the blob file and leaves the structure file in place.
    file.Empty();
    EXPECT_EQ(file.GetNumberOfRecords(), 0);
    file.Close();
    EXPECT_EQ(Read("renamed.txd"), "");
    EXPECT_EQ(Read("renamed.kxb"), "");
    EXPECT_TRUE(kxtest::ReadEveryField(renamed).empty());
}

TEST_F(TXDWriteTest, StreamingAndForeignRecordsAreRefused) {
    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    KxBlob stream;
    EXPECT_EQ(CatchKx<KxNotImplementedError>([&] { file.Read(stream); }).message,
              "TXDFile is not streamable");
    EXPECT_EQ(CatchKx<KxNotImplementedError>([&] { TXDFileType().NewFile(stream); }).message,
              "TXDFile is not streamable");
    // This record has lines of 60 with LF, while the file's lines are 52 with CR LF. DataAppend
    // must refuse it and append nothing.
    TXDRec foreign(&file.GetFields(), file.GetBlobFile(), 60, kxEOLLF);
    EXPECT_EQ(CatchKx([&] { file.DataAppend(foreign); }).message,
              "The record buffer does not have the layout of this file (line length 52)");
    EXPECT_EQ(file.GetNumberOfRecords(), 0);
    // 4 is not one of the end-of-line kinds, so even constructing the record throws.
    EXPECT_EQ(CatchKx([&] { TXDRec(&file.GetFields(), nullptr, 52, 4); }).message,
              "Invalid EOL flag");
}

// ---------------------------------------------------------------------------------------------
// The exclusive lock between processes

TEST_F(TXDTest, AWritingTransactionHoldsOffAnotherProcess) {
    WriteSet(Structure(100, kBlobFields), Row(Inline("1.0"), "", ""));
    TXDFile file;
    file.Open(Data().c_str(), kxIORead);
    // Passing true takes the exclusive lock for the transaction, so the lock count becomes 1.
    KxTransaction* transaction = file.BeginTransaction(true);
    EXPECT_EQ(file.GetExclusiveLockCount(), 1);

    // report carries the child's answers to the parent, and go lets the parent tell the child to
    // try again once the transaction has ended.
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Exit codes: 2 means an exception was thrown, 3 to 5 a pipe read or write failed, and 6 the
    // unlock failed. _exit skips atexit handlers and static destructors in the forked copy.
    if (child == 0) {
        // Another process opening the same data set: its answers go back through the pipe.
        int code = 0;
        try {
            TXDFile other;
            other.Open(Data().c_str(), kxIORead);
            char answer = other.TryLock(kxFileExclusiveLock) ? 'Y' : 'N';
            if (::write(report[1], &answer, 1) != 1) code = 3;
            char c;
            if (::read(go[0], &c, 1) != 1) code = 4;
            answer = other.TryLock(kxFileExclusiveLock) ? 'Y' : 'N';
            if (::write(report[1], &answer, 1) != 1) code = 5;
            if (answer == 'Y' && !other.Unlock(kxFileExclusiveLock)) code = 6;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    ::alarm(60);
    // alarm(60) has just been armed, so if the child never answers, SIGALRM ends the process
    // instead of leaving the read blocked.
    char answer = 0;
    ASSERT_EQ(::read(report[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'N') << "the other process got the lock during the transaction";
    // EndTransaction must release the lock before go is written, so the child's second attempt can
    // succeed.
    file.EndTransaction(transaction);
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
    char c = 'G';
    ASSERT_EQ(::write(go[1], &c, 1), 1);
    ASSERT_EQ(::read(report[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'Y') << "the lock was not released by EndTransaction";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::alarm(0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {report[0], report[1], go[0], go[1]}) ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// Done when: a data set the engine wrote and one written byte by byte read back through GetBLOB

TEST_F(TXDTest, EveryFieldOfEveryRecordReadsBackThroughGetBLOB) {
    // The rows mix inline and stored texts, a line break, a 29-character text, and blank fields in
    // different columns.
    const Records wanted = {
        {"20240601", "Drug data version", "EMPTY"},
        {"Carboplatin", "Second-generation platinum compound.\r\nDose by AUC.", "CBDCA"},
        {"Paclitaxel", std::string(29, 'p'), ""},
        {"", "A text that needs the blob file", "Taxol"}};

    // Through the writing path.
    const std::string built = Path("built.txd");
    {
        TXDFile maker;
        KxPointerVector<KxField> fields;
        for (const char* name : {"Name", "Note", "Code"}) {
            auto* field = new KxField();
            field->SetName(name);
            field->SetType(kxBlobField);
            // Name is 40 wide and Note and Code 38 wide, leaving 32 and 30 text characters after
            // the eight-character number.
            field->SetLength(name[0] == 'N' && name[1] == 'a' ? 40 : 38);
            fields.push_back(field);
        }
        maker.PackFields(fields);
        maker.Create(built.c_str(), fields, 0, false);
        maker.Open(built.c_str(), kxIORead | kxIOWrite);
        KxFileRecord& record = *maker.GetCurrentRecord();
        for (const auto& row : wanted) {
            record.Clear();
            for (uint16_t f = 0; f < 3; ++f) {
                KxBlob blob(row[f].data(), static_cast<uint32_t>(row[f].size()));
                record.PutBLOB(f, blob);
            }
            maker.DataAppend(record);
        }
        maker.Close();
    }
    EXPECT_EQ(kxtest::ReadEveryField(built), wanted);

    // Byte by byte, with the texts in the blob file ending in NUL as the shipped sets have them.
    Write("bytes.kxs", Structure(100, kBlobFields));
    // Under the 100-wide layout, the stored entries carry only a leading part of their text. The
    // full text must come from the blob file.
    Write("bytes.txd", Row(Inline("20240601"), Inline("Drug data version"), Inline("EMPTY")) +
                           Row(Inline("Carboplatin"), Stored(1, "Second-generation"),
                               Inline("CBDCA")) +
                           Row(Inline("Paclitaxel"), Stored(2, std::string(22, 'p')), "") +
                           Row("", Stored(3, "A text that"), Inline("Taxol")));
    Write("bytes.kxb", kxtest::BlobFileOf({wanted[1][1] + '\0', wanted[2][1] + '\0',
                                           wanted[3][1] + '\0'}));
    // The byte-built set must read back the same rows as the engine-built one.
    EXPECT_EQ(kxtest::ReadEveryField(Path("bytes.txd")), wanted);
    // Reading changes nothing.
    EXPECT_EQ(Read("bytes.kxb"), kxtest::BlobFileOf({wanted[1][1] + '\0', wanted[2][1] + '\0',
                                                     wanted[3][1] + '\0'}));
}

} // namespace
