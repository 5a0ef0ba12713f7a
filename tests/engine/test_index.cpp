/*
 * Tests KxIndex at three levels: key lists that switch from record arrays to record sets, searches
 * over every field type, and the checks made on stored index files. They also cover how TXDFile
 * keeps index files in step with its data across transactions. The helpers write a structure file
 * (.kxs) and a fixed-width data file (.txd) into the fixture's directory, then build indexes from
 * them or read indexes back from serialised bytes. Search results are turned into vectors of
 * 1-based record numbers, so expectations compare as plain lists. Index files sit beside the data
 * set, named by field number, so set.000 belongs to field 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/enginefixture.h"
#include "kxengineexceptions.h"
#include "kxfield.h"
#include "kxindex.h"
#include "kxio.h"
#include "kxmemstream.h"
#include "kxrecordkey.h"
#include "txdfile.h"

namespace {

using kxtest::Line;
using kxtest::Lines;
using Numbers = std::vector<int32_t>;

// Walks the set from GetNextInSet(0) until it returns 0, so records are 1-based and 0 ends the
// walk; the expectations rely on this order being ascending.
Numbers Members(const KxSet& set) {
    Numbers out;
    for (int32_t r = set.GetNextInSet(0); r != 0; r = set.GetNextInSet(r)) out.push_back(r);
    return out;
}

// Makes a set sized for `size` records with the listed 1-based records selected; a repeated number
// only selects its record again.
KxSet SetOf(int32_t size, const Numbers& members) {
    KxSet set(size);
    for (int32_t r : members) set.SelectRecord(r, true);
    return set;
}

// Keeps the order of `a` and drops records outside the mask, which predicts a masked search from
// an unmasked expectation: {1, 4} under the mask {2, 4, 6, 8} gives {4}.
Numbers Intersection(const Numbers& a, const KxSet& mask) {
    Numbers out;
    for (int32_t r : a)
        if (mask.IsInSet(r)) out.push_back(r);
    return out;
}

// The key takes the index's own type, so one text form serves every field type; the caller owns
// the key through the unique_ptr.
std::unique_ptr<KxRecordKey> KeyOf(const KxIndex& index, const std::string& text) {
    std::unique_ptr<KxRecordKey> key(index.NewKey());
    key->SetText(text.c_str());
    return key;
}

// A null high key asks for an exact match. With `alternate` the case-folding second order is
// searched, and that order must have been built first.
Numbers Exact(const KxIndex& index, const std::string& value, bool alternate = false) {
    KxSet result(index.GetRecordCount());
    index.Search(*KeyOf(index, value), nullptr, result, alternate);
    return Members(result);
}

// Both bounds are inclusive (the Dose row in kSearches finds -20 and 100 themselves), and a low
// above the high finds nothing. The high key's temporary lives to the end of the full expression,
// so its get() stays valid during the call.
Numbers Range(const KxIndex& index, const std::string& low, const std::string& high,
              bool alternate = false) {
    KxSet result(index.GetRecordCount());
    index.Search(*KeyOf(index, low), KeyOf(index, high).get(), result, alternate);
    return Members(result);
}

// Copies the stream's bytes into a string, so tests can patch, cut or compare a stored index as
// plain bytes.
std::string Serialised(const KxIndex& index, int16_t version = KxIndex::kxVersion420) {
    KxMemoryStream stream;
    index.Write(stream, version);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// "idx.003" is the name the stream gives, and it is the name read errors quote. With `accept` set,
// a file whose record count differs from the index's is taken with the file's count, as the end of
// ReadingChecksLengthRecordsAndTypeInThatOrder shows.
void ReadInto(KxIndex& index, const std::string& bytes, bool accept = false) {
    KxMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), "idx.003");
    index.Read(stream, accept);
}

// One field of a structure file: `type` is the one-letter type code written after "Type=", and
// `length` is its width in bytes in each record.
struct FieldDef {
    std::string name;
    char type;
    int length;
    std::string extra;  // further keys of the section, CR LF separated
};

// A data set written byte by byte: the fields in order, each record a list of field texts.
std::string StructureOf(const std::vector<FieldDef>& fields) {
    // Byte offsets accumulate, so fields of 4 and 12 bytes get offsets 0 and 4 and a record length
    // of 16.
    int offset = 0;
    std::string sections;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        sections += Lines({"[Field" + std::to_string(i + 1) + "]", "FieldName=" + f.name,
                           std::string("Type=") + f.type, "Length=" + std::to_string(f.length),
                           "ByteOffset=" + std::to_string(offset)}) +
                    f.extra;
        offset += f.length;
    }
    // The CR and LF flags match the "\r\n" that DataOf puts after every record.
    return Lines({"[FileInfo]", "NumberOfFields=" + std::to_string(fields.size()),
                  "RecordLength=" + std::to_string(offset), "Use CR=Y", "Use LF=Y"}) +
           sections;
}

// Each record is one fixed-width line: every field is cut or space-padded to its length, and
// missing fields stay blank, so {} yields an all-blank record. For example, "MTX" in a 4-byte
// field becomes "MTX ".
std::string DataOf(const std::vector<FieldDef>& fields,
                   const std::vector<std::vector<std::string>>& records) {
    std::string data;
    for (const auto& record : records) {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string text = i < record.size() ? record[i] : "";
            // resize both truncates a long text and pads a short one, so no field can spill into
            // the next field's bytes.
            text.resize(static_cast<size_t>(fields[i].length), ' ');
            line += text;
        }
        data += line + "\r\n";
    }
    return data;
}

// Path, Write and Read come from kxtest::EngineTest and work on files in the test's own directory.
class IndexTest : public kxtest::EngineTest {
protected:
    std::string Data() const { return Path("set.txd"); }
    void WriteSet(const std::vector<FieldDef>& fields,
                  const std::vector<std::vector<std::string>>& records) const {
        // Only the structure and data files are written; any index file already there is left
        // alone.
        Write("set.kxs", StructureOf(fields));
        Write("set.txd", DataOf(fields, records));
    }
};

// ---------------------------------------------------------------------------------------------
// Record lists: arrays turn into sets

TEST_F(IndexTest, AKeyArrayTurnsIntoASetWhenItAlreadyHoldsRecordsOver32PlusOne) {
    // Records 1-3 hold "X", 4-7 hold "Y", and 8-64 each hold their own value, which makes 2 + 57 =
    // 59 keys.
    std::vector<std::vector<std::string>> records;
    for (int r = 1; r <= 64; ++r)
        records.push_back({r <= 3 ? "X" : r <= 7 ? "Y" : kxtest::Numbered("R", r)});
    WriteSet({{"Code", 'A', 4, ""}}, records);
    TXDFile file;
    file.Open(Data().c_str());

    KxIndex built(file, 0);
    ASSERT_EQ(built.GetKeyCount(), 59);
    // Looked up through a record: record 1 lies in X's key and record 4 in Y's.
    const KxIndexKey& x = built.GetKey(built.GetKeyNumber(1));
    const KxIndexKey& y = built.GetKey(built.GetKeyNumber(4));
    // By the rule in the test's name, 64 records give a limit of 64 / 32 + 1 = 3, so X with three
    // records stays an array while Y with four becomes a set.
    EXPECT_FALSE(x.IsSet());  // 3 records: the limit for 64 records
    EXPECT_TRUE(y.IsSet());
    EXPECT_EQ(Exact(built, "Y"), (Numbers{4, 5, 6, 7}));

    // The switch happens as the fourth record is added, not before.
    KxIndex grown('A', 4, 64);
    std::unique_ptr<KxRecordKey> z(KeyOf(grown, "Z"));
    // All three records land in the one key Z, which is key 0.
    for (int32_t r : {10, 20, 30}) {
        grown.SetRecord(r, *z);
        EXPECT_FALSE(grown.GetKey(0).IsSet()) << r;
    }
    grown.SetRecord(40, *z);
    EXPECT_TRUE(grown.GetKey(0).IsSet());
    EXPECT_EQ(Exact(grown, "Z"), (Numbers{10, 20, 30, 40}));

    // Built record by record the limit grows with the file, so the forms differ; the answers
    // do not.
    KxIndex iterative('A', 4, 0);
    iterative.IterativeBuild(file, 0);
    EXPECT_TRUE(iterative.GetKey(iterative.GetKeyNumber(1)).IsSet());
    EXPECT_TRUE(iterative.Verify(file, 0));
    // "Q" is in no record, and both indexes must agree on that empty answer too.
    for (const char* value : {"X", "Y", "R9", "R64", "Q"})
        EXPECT_EQ(Exact(iterative, value), Exact(built, value)) << value;
}

TEST_F(IndexTest, InsertsDeletesAndModifiesKeepEveryKeyInStep) {
    // A few values over many records, so that keys go from arrays to sets and records move
    // across both forms; with and without the inverse index and the second order.
    const std::vector<std::string> values = {"a", "B", "b", "C", "dd"};
    for (bool extras : {false, true}) {
        SCOPED_TRACE(extras ? "inverse and second order" : "keys only");
        KxIndex index('A', 4, 0);
        if (extras) {
            index.BuildInverseIndex();
            index.BuildAlternateOrderArray();
        }
        std::vector<std::string> model;
        // A fixed linear congruential sequence makes the 400 steps identical on every run; next(n)
        // takes higher bits modulo n.
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 400; ++step) {
            // With no records only an append (op 0) is possible, since the other operations need
            // an existing record to point at.
            uint32_t op = model.empty() ? 0 : next(4);
            const std::string& value = values[next(static_cast<uint32_t>(values.size()))];
            // Op 0 appends at size + 1, and op 1 inserts before a random existing record. Either
            // way records from `at` onward move up by one, which model.insert mirrors at index at
            // - 1.
            if (op <= 1) {
                // Appends as often as inserts elsewhere.
                int32_t at =
                    op == 0 ? static_cast<int32_t>(model.size()) + 1
                            : static_cast<int32_t>(next(static_cast<uint32_t>(model.size()))) + 1;
                index.InsertRecord(at, *KeyOf(index, value));
                model.insert(model.begin() + (at - 1), value);
            } else if (op == 2) {
                int32_t at = static_cast<int32_t>(next(static_cast<uint32_t>(model.size()))) + 1;
                // Records after `at` move down by one in both the index and the model.
                index.DeleteRecord(at);
                model.erase(model.begin() + (at - 1));
            } else {
                int32_t at = static_cast<int32_t>(next(static_cast<uint32_t>(model.size()))) + 1;
                // The record leaves its old key and joins the one for `value`, possibly the same
                // key.
                index.ModifyRecord(at, *KeyOf(index, value));
                model[static_cast<size_t>(at - 1)] = value;
            }
            // At steps 19, 39, and so on, the index is checked against the model both directly and
            // after a round trip through the 510 format.
            if (step % 20 != 19) continue;
            // The record count given must match the stored one, or Read refuses the file.
            KxIndex reread('A', 4, static_cast<int32_t>(model.size()));
            ReadInto(reread, Serialised(index, KxIndex::kxVersion510));
            for (const std::string& v : values) {
                Numbers expected;
                // The expected records are the 1-based positions holding v, listed in ascending
                // order.
                for (size_t r = 0; r < model.size(); ++r)
                    if (model[r] == v) expected.push_back(static_cast<int32_t>(r + 1));
                EXPECT_EQ(Exact(index, v), expected) << step << " " << v;
                EXPECT_EQ(Exact(reread, v), expected) << step << " " << v;
            }
        }
        if (extras) {
            // With the second order built, "B" and "b" fold together, so both alternate searches
            // return the same records.
            EXPECT_EQ(Exact(index, "B", true), Exact(index, "b", true));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Searches over each kind of key

const std::vector<FieldDef> kTyped = {
    {"Code", 'A', 4, ""},   {"Name", 'A', 12, ""},  {"Dose", 'I', 8, ""},
    {"Ratio", 'N', 10, "Precision=2\r\n"},          {"Start", 'D', 8, ""},
    {"Count", 'U', 6, ""},  {"Flag", 'L', 1, ""},   {"Level", 'S', 6, ""},
};

// Record 4 repeats record 1 with the name in capitals and the ratio written "1.5", which compares
// equal to "1.50". Record 7 is blank in every field, which tests blank keys of each type.
const std::vector<std::vector<std::string>> kTypedRecords = {
    {"CDDP", "Cisplatin", "100", "1.50", "20240105", "5", "1", "-3"},
    {"CBDC", "carboplatin", "", "0.25", "20231201", "0", "0", "7"},
    {"5FU", "Fluorouracil", "-20", "12.00", "", "65535", "1", ""},
    {"CDDP", "CISPLATIN", "100", "1.5", "20240105", "5", "", "-3"},
    {"MTX", "Methotrexate", "99999999", "-1.00", "20250630", "12", "1", "0"},
    {"cddp", "Cisplatin", "7", "1.50", "19991231", "5", "0", "-32767"},
    {},
    {"ARA", "Cytarabine", "100", "3", "20240105", "300", "1", "12"},
};

// `field` indexes kTyped. The exact value comes with the records it finds, and the inclusive
// low..high range with its own records.
struct SearchCase {
    uint16_t field;
    std::string exact;
    Numbers exactRecords;
    std::string low, high;
    Numbers rangeRecords;
};

// Each expected list follows from kTypedRecords. For example, Dose from -20 to 100 takes record 3
// (-20), record 6 (7) and records 1, 4 and 8 (100). It leaves out record 5 (99999999) and blanks 2
// and 7, because a blank Long sorts below -20.
const std::vector<SearchCase> kSearches = {
    // A short text key (under 8 bytes in the file), case matters, blanks sort first.
    {0, "CDDP", {1, 4}, "A", "CZZZ", {1, 2, 4, 8}},
    {0, "", {7}, "", "5FU", {3, 7}},
    {1, "Cisplatin", {1, 6}, "C", "D", {1, 4, 6, 8}},
    // A blank Long is the smallest Long.
    {2, "100", {1, 4, 8}, "-20", "100", {1, 3, 4, 6, 8}},
    {2, "", {2, 7}, "", "0", {2, 3, 7}},
    {3, "1.5", {1, 4, 6}, "0", "2", {1, 2, 4, 6}},
    {4, "20240105", {1, 4, 8}, "20240101", "20251231", {1, 4, 5, 8}},
    {4, "", {3, 7}, "", "19991231", {3, 6, 7}},
    // A blank Unsigned Short is 0.
    {5, "0", {2, 7}, "6", "65535", {3, 5, 8}},
    {6, "0", {2, 4, 6, 7}, "0", "1", {1, 2, 3, 4, 5, 6, 7, 8}},
    {7, "", {3, 7}, "-32767", "0", {1, 4, 5, 6}},
};

TEST_F(IndexTest, ExactRangeAndMaskedSearchesOverEachKindOfKey) {
    WriteSet(kTyped, kTypedRecords);
    TXDFile file;
    file.Open(Data().c_str());
    // The even records, 2, 4, 6 and 8, which give every masked search something to remove.
    const KxSet mask = SetOf(8, {2, 4, 6, 8});
    for (const SearchCase& c : kSearches) {
        SCOPED_TRACE(kTyped[c.field].name + " " + c.exact);
        KxIndex built(file, c.field);
        EXPECT_TRUE(built.Verify(file, c.field));
        // Each stored version reads back to an index that answers the same.
        KxIndex v400(built.GetType(), built.GetLength(), 8),
            v510(built.GetType(), built.GetLength(), 8);
        // Written before the second order exists; version 400 also brings back no inverse index.
        ReadInto(v400, Serialised(built, KxIndex::kxVersion400));
        // The second order is built before the 510 write, so the 510 file carries it along with an
        // inverse index.
        built.BuildAlternateOrderArray();
        ReadInto(v510, Serialised(built, KxIndex::kxVersion510));
        EXPECT_FALSE(v400.HasInverseIndex());
        EXPECT_TRUE(v510.HasInverseIndex() && v510.HasAlternateOrder());
        for (const KxIndex* index : {&built, &v400, &v510}) {
            EXPECT_EQ(Exact(*index, c.exact), c.exactRecords);
            EXPECT_EQ(Range(*index, c.low, c.high), c.rangeRecords);
            // Bounds given high-first find nothing; they are not swapped.
            EXPECT_EQ(Range(*index, c.high, c.low), Numbers{}) << "reversed range";
            KxSet masked(8);
            // The result keeps only records that both match and lie in the mask.
            index->MaskedSearch(*KeyOf(*index, c.exact), nullptr, masked, mask);
            EXPECT_EQ(Members(masked), Intersection(c.exactRecords, mask));
            KxSet maskedRange(8);
            index->MaskRange(*KeyOf(*index, c.low), *KeyOf(*index, c.high), maskedRange, mask);
            EXPECT_EQ(Members(maskedRange), Intersection(c.rangeRecords, mask));
        }
    }

    // Raw values, as GetField gives them, search the same way.
    KxIndex dose(file, 2);
    int32_t hundred = 100, seven = 7;
    KxSet raw(8);
    dose.Search(&seven, &hundred, raw);
    EXPECT_EQ(Members(raw), (Numbers{1, 4, 6, 8}));
}

TEST_F(IndexTest, TheSecondOrderFoldsCaseAndIsNeededForAlternateSearches) {
    WriteSet(kTyped, kTypedRecords);
    TXDFile file;
    file.Open(Data().c_str());
    KxIndex names(file, 1);
    KxSet result(8);
    // An alternate search before BuildAlternateOrderArray throws, and EXPECT_KX checks the
    // message, the class and the call.
    EXPECT_KX(CatchKx([&] { names.Search(*KeyOf(names, "cisplatin"), nullptr, result, true); }),
              "Cannot search on the given order; no alternate key array.", "KxIndex",
              "Search() of KxIndex");
    names.BuildAlternateOrderArray();
    EXPECT_EQ(Exact(names, "cisplatin", true), (Numbers{1, 4, 6}));
    // With case folded, "c".."cz" covers carboplatin (2), every spelling of cisplatin (1, 4, 6)
    // and Cytarabine (8).
    EXPECT_EQ(Range(names, "c", "cz", true), (Numbers{1, 2, 4, 6, 8}));
    // Kept in step with changes.
    names.ModifyRecord(2, *KeyOf(names, "CISPLATIN"));
    EXPECT_EQ(Exact(names, "CISplatin", true), (Numbers{1, 2, 4, 6}));
    EXPECT_EQ(Exact(names, "carboplatin", true), Numbers{});
}

TEST_F(IndexTest, AStoppedBuildFailsAsCancelledAndLeavesTheFileOnItsRecord) {
    std::vector<std::vector<std::string>> records;
    // 300 records spread over the values "0" to "6", so the build has real work to stop.
    for (int r = 1; r <= 300; ++r) records.push_back({std::to_string(r % 7)});
    WriteSet({{"Code", 'A', 4, ""}}, records);
    TXDFile file;
    file.Open(Data().c_str());
    // The file is put on record 5, so the test can show the build returns it there.
    file.GotoRecord(5);
    // Refuses at the first Continue() call, keeping the last task and detail it was shown.
    struct Stop : KxProgressReport {
        std::string task, detail;
        void SetTask(const char* s) override { task = s; }
        void SetDetail(const char* s) override { detail = s; }
        bool Continue() override { return false; }
    } stop;
    // The constructor throws KxFileCanceledException, so no index object is ever made.
    KxCaught caught = CatchKx<KxFileCanceledException>([&] { KxIndex index(file, 0, &stop); });
    EXPECT_EQ(caught.message,
              "Build of index on field \"Code\" of file \"set\" was halted by user.");
    EXPECT_EQ(stop.task, "Indexing 300 records...");
    EXPECT_EQ(stop.detail, "Field \"Code\" of \"set\"");
    // The build moves through the file, yet on cancel it puts the file back on the record it
    // started from.
    EXPECT_EQ(file.GetCurrentRecordNumber(), 5);
}

// ---------------------------------------------------------------------------------------------
// Index files are checked before they are trusted

// Three records: "AB" in 1 and 3, "CD" in 2; version 420 with an inverse index.
std::string SmallIndexFile() {
    // By the rule in the first test's name, 3 records give a limit of 1, so AB's two records are
    // stored as a set and CD's one as an array, as the offset comment in
    // DamagedIndexFilesFailWithoutHarm lays out.
    KxIndex index('A', 4, 3);
    for (auto [r, v] : {std::pair{1, "AB"}, {2, "CD"}, {3, "AB"}}) {
        std::unique_ptr<KxRecordKey> key(index.NewKey());
        key->SetText(v);
        index.SetRecord(r, *key);
    }
    // Built last, so the stored file ends with the inverse index flag and its numbers.
    index.BuildInverseIndex();
    return Serialised(index);
}

// Overwrites one byte per value from `offset`; at() throws std::out_of_range past the end instead
// of growing the string.
std::string Patched(std::string bytes, size_t offset, std::initializer_list<int> values) {
    for (int v : values) bytes.at(offset++) = static_cast<char>(v);
    return bytes;
}

TEST_F(IndexTest, ReadingChecksLengthRecordsAndTypeInThatOrder) {
    const std::string good = SmallIndexFile();
    struct Case {
        char type;
        int16_t length;
        int32_t records;
        std::string message;
    };
    // Each case matches one more check than the case before it. A length of 5 fails first even
    // though the record count and type are also wrong, which fixes the order as length, then
    // record count, then type.
    for (const Case& c : {
             Case{'I', 5, 4, "Index file \"idx.003\" has field length of 4, but field length is 5"},
             Case{'I', 4, 4, "Index file \"idx.003\" has 3 records, but file has 4 records"},
             Case{'I', 4, 3,
                  "Index file \"idx.003\" is for field of type 'A', but field  is of type 'I'"},
         }) {
        KxIndex index(c.type, c.length, c.records);
        EXPECT_KX(CatchKx([&] { ReadInto(index, good); }), c.message, "KxIndex",
                  "Read() of KxIndex");
    }
    // Told to accept another record count, the index takes the file's.
    KxIndex other('A', 4, 10);
    ReadInto(other, good, true);
    EXPECT_EQ(other.GetRecordCount(), 3);
    EXPECT_EQ(Exact(other, "AB"), (Numbers{1, 3}));
}

TEST_F(IndexTest, DamagedIndexFilesFailWithoutHarm) {
    const std::string good = SmallIndexFile();
    struct Case {
        std::string bytes;
        std::string message;
    };
    // Offsets: header 0..5, type 6, length 7, records 9, key count 13; "AB" at 17, its kind 25
    // and its set 26 (size at 32, bits at 44); "CD" at 45, its kind 53 and its array 54 (count
    // at 70, record at 78); the inverse index's flag at 82 and its numbers from 107.
    for (const Case& c : {
             // The values are little-endian, so 0xF4, 0x01 is 244 + 256 = 500, and 0xFF, 0xFF,
             // 0xFF, 0x7F is 2147483647. The record count case reads with accept set, so the count
             // check passes and the size check then reports truncation. A key patched to "AA"
             // sorts below "AB", and one patched to "AB" equals it, and both are refused, so keys
             // must strictly increase.
             Case{Patched(good, 4, {0xF4, 0x01}), "Index file \"idx.003\" has unknown version 500"},
             Case{Patched(good, 13, {0xFF, 0xFF, 0xFF, 0x7F}),
                  "Index file \"idx.003\" is damaged: 2147483647 keys for 3 records"},
             Case{
                 Patched(good, 9, {0xFF, 0xFF, 0xFF, 0x7F}),
                 "Index file \"idx.003\" is truncated: 2 keys for 2147483647 records in 102 bytes"},
             Case{Patched(good, 25, {7}), "Invalid record list kind 7"},
             Case{Patched(good, 32, {4}), "A key of 3 records holds a set of 4 records"},
             Case{Patched(good, 70, {0xFF, 0xFF, 0xFF, 0x0F}),
                  "Invalid byte count (value=4) in stored vector of 268435455 elements"},
             Case{Patched(good, 78, {9}), "Record 9 is not in a key of 3 records"},
             Case{Patched(good, 78, {1}),
                  "Index file \"idx.003\" is damaged: record 1 has more than one key"},
             Case{Patched(good, 44, {0x20}),
                  "Index file \"idx.003\" is damaged: 2 of 3 records have a key"},
             Case{Patched(good, 45, {'A', 'A'}),
                  "Index file \"idx.003\" is damaged: key 1 is out of order"},
             Case{Patched(good, 45, {'A', 'B'}),
                  "Index file \"idx.003\" is damaged: key 1 is out of order"},
             Case{Patched(good, 82, {2}),
                  "Index file \"idx.003\" is damaged: inverse index flag 2"},
             Case{Patched(good, 115, {1}),
                  "Index file \"idx.003\" is damaged: the inverse index does not match its keys"},
         }) {
        // A fresh empty index for each case, so the key-count check after a failure shows whether
        // anything was kept.
        KxIndex index('A', 4, 3);
        KxCaught caught = CatchKx(
            [&] { ReadInto(index, c.bytes, c.message.find("truncated") != std::string::npos); });
        EXPECT_EQ(caught.message, c.message);
        // A failed read leaves the index as it was.
        EXPECT_EQ(index.GetKeyCount(), 0);
    }

    // Cut anywhere, or with any one byte changed, a file is read or refused, never more.
    for (size_t n = 0; n < good.size(); ++n) {
        KxIndex index('A', 4, 3);
        EXPECT_TRUE(CatchKx([&] { ReadInto(index, good.substr(0, n)); }).thrown) << n;
    }
    // Each byte in turn is inverted with 0xFF; a file that still reads must give keys whose record
    // counts add up to exactly 3.
    for (size_t i = 0; i < good.size(); ++i) {
        KxIndex index('A', 4, 3);
        try {
            ReadInto(index, Patched(good, i, {static_cast<unsigned char>(good[i]) ^ 0xFF}));
        } catch (KxException&) {
            continue;
        }
        // What is accepted still gives every record exactly one key.
        int32_t held = 0;
        for (int32_t k = 0; k < index.GetKeyCount(); ++k) held += index.GetKey(k).GetCount();
        EXPECT_EQ(held, 3) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// A data set with an indexed field

class IndexedSetTest : public IndexTest {
protected:
    // Only Code carries "Index=1", so set.000 is the only index file these tests expect.
    const std::vector<FieldDef> kFields = {{"Code", 'A', 4, "Index=1\r\n"}, {"Name", 'A', 12, ""}};

    // Every test starts from five records with CDDP in 1 and 4.
    void SetUp() override {
        IndexTest::SetUp();
        WriteSet(kFields, {{"CDDP", "Cisplatin"}, {"CBDC", "Carboplatin"}, {"MTX", "Methotrexate"},
                           {"CDDP", "Platinol"}, {"ARA", "Cytarabine"}});
    }
    std::string IndexFile() const { return Path("set.000"); }

    // Fills the file's current record buffer; callers then pass that record to DataAppend,
    // DataInsert or DataModify.
    static void Put(TXDFile& file, const std::string& code, const std::string& name) {
        KxFileRecord& record = *file.GetCurrentRecord();
        record.PutAlpha(0, code.c_str());
        record.PutAlpha(1, name.c_str());
    }
};

TEST_F(IndexedSetTest, SearchesFollowEveryChangeAndSurviveReopening) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        // Opening alone writes no index; a writer's first transaction builds set.000 and writes
        // it.
        EXPECT_FALSE(KxIOInterface::Exists(IndexFile().c_str()));
        KxTransaction* transaction = file.BeginTransaction(true);
        EXPECT_TRUE(KxIOInterface::Exists(IndexFile().c_str()));
        KxIndex& index = *file.GetIndex(0);
        EXPECT_EQ(Exact(index, "CDDP"), (Numbers{1, 4}));

        Put(file, "MTX", "Trexall");
        // DataAppend returns the new record's number, 6.
        EXPECT_EQ(file.DataAppend(*file.GetCurrentRecord()), 6);
        EXPECT_EQ(Exact(index, "MTX"), (Numbers{3, 6}));

        Put(file, "5FU", "Fluorouracil");
        // Inserting at 2 moves later records up: CDDP goes from 4 to 5, and MTX from 3 and 6 to 4
        // and 7.
        file.DataInsert(2, *file.GetCurrentRecord());
        EXPECT_EQ(Exact(index, "CDDP"), (Numbers{1, 5}));
        EXPECT_EQ(Exact(index, "5FU"), (Numbers{2}));
        EXPECT_EQ(Exact(index, "MTX"), (Numbers{4, 7}));

        // Deleting record 1 leaves 5FU, CBDC, MTX, CDDP, ARA, MTX. The range "A".."CZZZ" then
        // skips 5FU, whose digit sorts before "A", and MTX, which sorts after "CZZZ".
        file.DataDelete(1);
        EXPECT_EQ(Exact(index, "CDDP"), (Numbers{4}));
        EXPECT_EQ(Range(index, "A", "CZZZ"), (Numbers{2, 4, 5}));

        file.GotoRecord(3);
        Put(file, "CDDP", "Carboplatin");
        // Record 3 changes from MTX to CDDP, so CDDP holds {3, 4} and MTX keeps only 6.
        file.DataModify(3, *file.GetCurrentRecord());
        EXPECT_EQ(Exact(index, "CDDP"), (Numbers{3, 4}));
        EXPECT_EQ(Exact(index, "MTX"), (Numbers{6}));
        EXPECT_TRUE(index.Verify(file, 0));
        file.EndTransaction(transaction);
        file.Close();
    }
    // The file holds the changed index: read alone it matches the data.
    {
        TXDFile file;
        file.Open(Data().c_str());
        // ReadFile takes the file's field info and a record count of 6, which must match what the
        // earlier transaction stored.
        std::unique_ptr<KxIndex> stored(
            KxIndex::ReadFile(IndexFile().c_str(), file.FieldGetInfo(uint16_t{0}), 6));
        EXPECT_TRUE(stored->Verify(file, 0));
        KxTransaction* transaction = file.BeginTransaction(true);
        EXPECT_EQ(Exact(*file.GetIndex(0), "CDDP"), (Numbers{3, 4}));
        EXPECT_EQ(Exact(*file.GetIndex(0), "MTX"), (Numbers{6}));
        file.EndTransaction(transaction);
    }
}

TEST_F(IndexedSetTest, ChangesOutsideATransactionDropTheStaleIndexFile) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        // An empty transaction by a writer is enough to create set.000.
        file.EndTransaction(file.BeginTransaction(true));
        file.Close();
    }
    ASSERT_TRUE(KxIOInterface::Exists(IndexFile().c_str()));
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        Put(file, "VCR", "Vincristine");
        // An append with no transaction running removes set.000, since it no longer matches the
        // data.
        file.DataAppend(*file.GetCurrentRecord());
        EXPECT_FALSE(KxIOInterface::Exists(IndexFile().c_str()));
        file.Close();
    }
    TXDFile file;
    file.Open(Data().c_str());
    KxTransaction* transaction = file.BeginTransaction(true);
    // A read-only open cannot write a new file, so the transaction builds the index in memory and
    // finds VCR at 6.
    EXPECT_EQ(Exact(*file.GetIndex(0), "VCR"), (Numbers{6}));
    file.EndTransaction(transaction);
}

TEST_F(IndexedSetTest, AnIndexFileThatDoesNotFitFailsTheTransactionAndReleasesTheLock) {
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        file.EndTransaction(file.BeginTransaction(true));
    }
    std::string stored = Read("set.000");
    // The data file gains a record behind the index's back.
    Write("set.txd", Read("set.txd") + DataOf(kFields, {{"VCR", "Vincristine"}}));
    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    // For a writer, a record-count mismatch fails BeginTransaction rather than starting a rebuild,
    // and afterwards neither a transaction nor an exclusive lock remains.
    KxCaught caught = CatchKx([&] { file.BeginTransaction(true); });
    EXPECT_EQ(caught.message,
              "Index file \"" + IndexFile() + "\" has 5 records, but file has 6 records");
    EXPECT_EQ(file.GetTransaction(), nullptr);
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);

    // Truncated, it fails the same way and with no harm.
    Write("set.txd", DataOf(kFields, {{"CDDP", "Cisplatin"},
                                      {"CBDC", "Carboplatin"},
                                      {"MTX", "Methotrexate"},
                                      {"CDDP", "Platinol"},
                                      {"ARA", "Cytarabine"}}));
    Write("set.000", stored.substr(0, stored.size() / 2));
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    EXPECT_TRUE(CatchKx([&] { file.BeginTransaction(true); }).thrown);
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
}

// A data set opened for reading creates, changes and removes no file: the next user may not be
// able to write them, nor should a search. Indexes whose files are missing, damaged or stale
// are built in memory for the transaction.
TEST_F(IndexedSetTest, AReaderWritesNoIndexFileAndBuildsWhatItLacksInMemory) {
    // set.001 would belong to Name, which has no index.
    Write("set.001", "of a field without an index");
    // Opens read-only and searches in two transactions, checking that the in-memory index gives
    // the same answer when built again.
    auto search = [this] {
        TXDFile file;
        file.Open(Data().c_str());
        KxTransaction* transaction = file.BeginTransaction(true);
        Numbers found = Exact(*file.GetIndex(0), "CDDP");
        file.EndTransaction(transaction);
        // Built for that transaction only: the next one looks at the file again.
        transaction = file.BeginTransaction(true);
        EXPECT_EQ(Exact(*file.GetIndex(0), "CDDP"), found);
        file.EndTransaction(transaction);
        file.Close();
        return found;
    };
    EXPECT_EQ(search(), (Numbers{1, 4}));
    // The reader created no set.000 and left set.001 untouched.
    EXPECT_FALSE(KxIOInterface::Exists(IndexFile().c_str()));
    EXPECT_EQ(Read("set.001"), "of a field without an index");

    // A writer makes the file, with the data file's permission bits.
    ::chmod(Data().c_str(), 0644);
    {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        file.EndTransaction(file.BeginTransaction(true));
    }
    EXPECT_EQ(kxtest::ModeOf(IndexFile()), 0644u);
    EXPECT_FALSE(KxIOInterface::Exists(Path("set.001").c_str()));
    const std::string stored = Read("set.000");
    // Stale (a record more than it knows) and damaged: left as they are.
    Write("set.txd", Read("set.txd") + DataOf(kFields, {{"CDDP", "Vincristine"}}));
    EXPECT_EQ(search(), (Numbers{1, 4, 6}));
    EXPECT_EQ(Read("set.000"), stored);
    Write("set.000", stored.substr(0, stored.size() / 2));
    EXPECT_EQ(search(), (Numbers{1, 4, 6}));
    EXPECT_EQ(Read("set.000"), stored.substr(0, stored.size() / 2));
}

TEST_F(IndexedSetTest, BeginningATransactionBringsIndexFilesInStepWithTheStructure) {
    std::vector<std::vector<std::string>> records;
    // 130 records alternate MTX (odd) and CDDP (even), so CDDP holds 65 records.
    for (int r = 1; r <= 130; ++r)
        records.push_back({r % 2 == 0 ? "CDDP" : "MTX", kxtest::Numbered("N", r)});
    WriteSet(kFields, records);
    // An index file of a field that is not indexed (any more) goes.
    Write("set.001", "stale");

    // Refuses at once, keeping every task and detail text in the order reported.
    struct Stop : KxProgressReport {
        std::vector<std::string> texts;
        void SetTask(const char* s) override { texts.emplace_back(s); }
        void SetDetail(const char* s) override { texts.emplace_back(s); }
        bool Continue() override { return false; }
    } stop;
    TXDFile file;
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    file.SetProgressReport(&stop);
    // The cancellation message is wrapped with the field name, and the call trace lists three
    // KxFile methods, innermost first.
    EXPECT_KX(
        CatchKx([&] { file.BeginTransaction(true); }),
        "Error in building index for Code, error = Build of index on field \"Code\" of "
        "file \"set\" was halted by user.\r\n",
        "KxFile",
        "VerifyIndexExists() of KxFile\r\nLoadIndexes() of KxFile\r\nBeginTransaction() of KxFile");
    // Both fields are stepped through; between them the build of Code reports its own task and
    // detail.
    EXPECT_EQ(stop.texts, (std::vector<std::string>{
                              "Ensuring the existence of secondary indexes for \"set\"...",
                              "1 out of 2", "Indexing 130 records...", "Field \"Code\" of \"set\"",
                              "2 out of 2"}));
    // The failed transaction wrote no set.000, still removed set.001, and left no lock behind.
    EXPECT_FALSE(KxIOInterface::Exists(IndexFile().c_str()));
    EXPECT_FALSE(KxIOInterface::Exists(Path("set.001").c_str()));
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);

    // With no progress report nothing can stop the build, so this transaction succeeds.
    file.SetProgressReport(nullptr);
    KxTransaction* transaction = file.BeginTransaction(true);
    EXPECT_EQ(Exact(*file.GetIndex(0), "CDDP").size(), 65u);
    // Name has no index, so asking for one throws rather than building it.
    EXPECT_KX(CatchKx([&] { file.GetIndex(1); }),
              "Index for field 1 of file \"" + Data() + "\" does not exist", "KxFile",
              "GetIndex() of KxFile");

    // Emptied, the file's index is built anew for no records, and follows what is added.
    file.Empty();
    EXPECT_EQ(file.GetIndex(0)->GetRecordCount(), 0);
    Put(file, "ARA", "Cytarabine");
    file.DataAppend(*file.GetCurrentRecord());
    EXPECT_EQ(Exact(*file.GetIndex(0), "ARA"), (Numbers{1}));
    EXPECT_EQ(Exact(*file.GetIndex(0), "CDDP"), Numbers{});
    file.EndTransaction(transaction);
    file.Close();
    // Reopened read-only, a new transaction still finds ARA at record 1.
    file.Open(Data().c_str());
    transaction = file.BeginTransaction(true);
    EXPECT_EQ(Exact(*file.GetIndex(0), "ARA"), (Numbers{1}));
    file.EndTransaction(transaction);
}

TEST_F(IndexTest, EveryTypeTheDriverReadsCanBeIndexed) {
    const std::string indexed = "Index=1\r\n";
    // One field for each of eleven type letters, and every one is indexed.
    const std::vector<FieldDef> fields = {
        {"Code", 'A', 6, indexed},  {"Text", 'B', 20, indexed}, {"Start", 'D', 8, indexed},
        {"At", 'T', 9, indexed},    {"Stamp", '@', 17, indexed}, {"Dose", 'I', 11, indexed},
        {"Level", 'S', 6, indexed}, {"Count", 'U', 5, indexed},  {"Big", 'W', 10, indexed},
        {"Ratio", 'N', 10, "Precision=2\r\n" + indexed},          {"Flag", 'L', 1, indexed},
    };
    // Records 1 and 3 are both `first`, so the key loaded from record 1 must find exactly {1, 3}
    // in every field.
    const std::vector<std::string> first = {"abc", "0       long text", "20240105", "235958123",
                                            "19991231235959999", "-5", "-3", "7", "4000000000",
                                            "1.50", "1"};
    // Field12, named Alias, is mapped to Dose instead of having a type of its own.
    Write("set.kxs",
          StructureOf(fields) + Lines({"[Field12]", "FieldName=Alias", "MappedTo=Dose"}));
    Write("set.txd", DataOf(fields, {first,
                                     {"xyz", "0       other", "20231201", "000000000",
                                      "20000101000000000", "12", "4", "0", "1", "-2.25", "0"},
                                     first,
                                     {}}));
    Write("set.kxb", "");
    // The first pass builds the index files and writes them; the second reads the same files back.
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "read from the index files" : "built");
        TXDFile file;
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        KxTransaction* transaction = file.BeginTransaction(true);
        std::unique_ptr<KxFileRecord> record(file.GetNewRecord());
        // Record 1 goes into a separate record object, and key->Load turns field f of it into a
        // key of that index's type.
        file.GotoRecord(1, record.get());
        for (uint16_t f = 0; f < fields.size(); ++f) {
            SCOPED_TRACE(fields[f].name);
            KxIndex& index = *file.GetIndex(f);
            EXPECT_TRUE(index.Verify(file, f));
            std::unique_ptr<KxRecordKey> key(index.NewKey());
            key->Load(*record, f);
            KxSet found(4);
            index.Search(*key, nullptr, found);
            EXPECT_EQ(Members(found), (Numbers{1, 3}));
        }
        // A mapped field is served by the index of the field it maps to, which has the only file.
        EXPECT_EQ(file.GetIndex(11), file.GetIndex(5));
        EXPECT_TRUE(KxIOInterface::Exists(Path("set.010").c_str()));
        EXPECT_FALSE(KxIOInterface::Exists(Path("set.011").c_str()));
        file.EndTransaction(transaction);
    }
}

TEST_F(IndexedSetTest, CreateWithEmptyIndexesWritesIndexesThatFitTheEmptyFile) {
    TXDFile maker;
    KxPointerVector<KxField> fields;
    // Only Code has an `extra` entry, so only it gets SetIndexCount(1).
    for (const FieldDef& f : kFields) {
        auto field = std::make_unique<KxField>();
        field->SetName(f.name.c_str());
        field->SetType(f.type);
        field->SetLength(static_cast<int16_t>(f.length));
        if (!f.extra.empty()) field->SetIndexCount(1);
        // release() hands the raw pointer to `fields`, so the unique_ptr no longer deletes it.
        fields.push_back(field.release());
    }
    maker.PackFields(fields);
    // The last argument being true writes empty index files: new.000 for Code, but nothing for
    // Name.
    maker.Create(Path("new.txd").c_str(), fields, 0, true);
    ASSERT_TRUE(KxIOInterface::Exists(Path("new.000").c_str()));
    EXPECT_FALSE(KxIOInterface::Exists(Path("new.001").c_str()));

    TXDFile file;
    file.Open(Path("new.txd").c_str(), kxIORead | kxIOWrite);
    // A writer's transaction takes the empty index file as fitting the empty data file, and the
    // append that follows updates it.
    KxTransaction* transaction = file.BeginTransaction(true);
    KxFileRecord& record = *file.GetCurrentRecord();
    record.PutAlpha(0, "CDDP");
    record.PutAlpha(1, "Cisplatin");
    file.DataAppend(record);
    EXPECT_EQ(Exact(*file.GetIndex(0), "CDDP"), (Numbers{1}));
    file.EndTransaction(transaction);
}

} // namespace
