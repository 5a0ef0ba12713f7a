/*
 * Checks KxSet, a bit set over records numbered from 1, against hand-worked bytes and a
 * std::vector<bool> model. The helpers in the anonymous namespace build and take apart the set's
 * serial form. Head and PutLong lay out the little-endian header, Serialise writes through a
 * KxMemoryStream and ReadSet reads one back, so tests can compare exact bytes in both directions.
 * Members walks GetNextInSet from 0 until it returns 0, which marks the end. MessageOf turns a
 * thrown KxException into its message so that failures compare as strings. Record 1 is the high
 * bit of the first byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kxengineexceptions.h"
#include "kxmemstream.h"
#include "kxset.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies only the first GetByteCount bytes. The spare bytes kept behind them are checked directly
// in TenRecordsAllSelected.
Bytes BytesOf(const KxSet& set) {
    const unsigned char* p = set.GetBytes();
    return Bytes(p, p + set.GetByteCount());
}

Bytes Serialise(const KxSet& set) {
    KxMemoryStream stream;
    set.Write(stream);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Writes v least significant byte first in four bytes, so 11 becomes 0B 00 00 00, as the
// truncated-head case spells out by hand.
void PutLong(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
}

// The serial form's head: header type 11, version 400, size, byte count, count.
Bytes Head(int32_t size, int32_t byteCount, int32_t count, int32_t type = 11,
           int16_t version = 400) {
    Bytes b;
    PutLong(b, type);
    // The version is two bytes, low byte first: 400 is 0x0190, written as 0x90 then 0x01.
    b.push_back(static_cast<unsigned char>(version & 0xFF));
    b.push_back(static_cast<unsigned char>((version >> 8) & 0xFF));
    PutLong(b, size);
    PutLong(b, byteCount);
    PutLong(b, count);
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

KxSet ReadSet(const Bytes& b) {
    KxMemoryStream stream(b.data(), static_cast<uint32_t>(b.size()));
    KxSet set;
    set.Read(stream);
    return set;
}

// Returns the fixed text when f throws nothing, so EXPECT_NE against that text asserts that some
// KxException was thrown. Exceptions of other types pass straight through.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KxException& e) {
        return e.GetErrorMessage();
    }
    return "(no exception)";
}

std::vector<int32_t> Members(const KxSet& set) {
    std::vector<int32_t> out;
    // Starting from 0 yields the first member, and a result of 0 ends the walk. This holds because
    // valid record numbers start at 1.
    for (int32_t r = set.GetNextInSet(0); r != 0; r = set.GetNextInSet(r)) out.push_back(r);
    return out;
}

KxSet SetOf(int32_t size, std::initializer_list<int32_t> members) {
    KxSet set(size);
    // SelectRecord checks each number against size, so members outside 1..size throw here.
    for (int32_t r : members) set.SelectRecord(r, true);
    return set;
}

} // namespace

TEST(KxSet, TenRecordsAllSelected) {
    KxSet set(10);
    set.AllRecords();
    EXPECT_EQ(set.GetCount(), 10);
    // Ten records need two bytes, filled from the high bit. Records 1 to 8 give 0xFF, and records
    // 9 and 10 set the top two bits of the second byte, giving 0xC0.
    EXPECT_EQ(BytesOf(set), (Bytes{0xFF, 0xC0}));
    EXPECT_EQ(set.GetNextInSet(0), 1);
    EXPECT_EQ(set.GetNextInSet(9), 10);
    EXPECT_EQ(set.GetNextInSet(10), 0);
    // Every record is selected, so there is no non-member to find and the answer is 0.
    EXPECT_EQ(set.GetNextNotInSet(0), 0);
    // The spare bytes behind the bits stay zero.
    const unsigned char* p = set.GetBytes();
    for (int i = 0; i < KxSet::kxSpareBytes; ++i) EXPECT_EQ(p[2 + i], 0) << i;
}

TEST(KxSet, SelectRecordOutsideTheSetFails) {
    KxSet set(10);
    // Valid numbers run from 1 to the size, so 0, 11 and -1 are all refused. Each message names
    // the value and the size of 10, and no failed call selects anything.
    for (int32_t r : {0, 11, -1}) {
        try {
            set.SelectRecord(r, true);
            FAIL() << r;
        } catch (const KxException& e) {
            EXPECT_EQ(std::string(e.GetErrorMessage()),
                      "Set record value of " + std::to_string(r) +
                          " not valid for set with 10 records.");
            EXPECT_NE(std::string(e.GetCallpath()).find("SelectRecord() of KxSet"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(set.GetCount(), 0);
    // A negative size is refused when the set is constructed.
    EXPECT_EQ(MessageOf([] { KxSet s(-1); }), "Invalid (negative) set size requested.");
}

TEST(KxSet, CountFollowsSelection) {
    KxSet set(20);
    set.SelectRecord(3, true);
    set.SelectRecord(3, true);
    set.SelectRecord(20, true);
    // Selecting record 3 twice counts once, so 3, 3 and 20 give a count of 2. Clearing record 4,
    // which was never selected, leaves the count at 1.
    EXPECT_EQ(set.GetCount(), 2);
    set.SelectRecord(3, false);
    set.SelectRecord(4, false);
    EXPECT_EQ(set.GetCount(), 1);
    EXPECT_TRUE(set.IsInSet(20));
    EXPECT_FALSE(set.IsInSet(21));
}

TEST(KxSet, InsertAndRemovePositions) {
    KxSet set = SetOf(2, {1, 2});
    // Inserts a clear record at position 1, which shifts members 1 and 2 up to 2 and 3.
    // DeleteFromSet(1) removes it again and shifts them back.
    set.AddToSet(1, false);
    EXPECT_EQ(set.GetSize(), 3);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{2, 3}));
    set.DeleteFromSet(1);
    EXPECT_EQ(set.GetSize(), 2);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(set.GetCount(), 2);

    // Appending a position at size + 1; beyond fails and leaves the size.
    set.AddToSet(3, true);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{1, 2, 3}));
    // Size is 3 here, so the last valid insert position is 4, and 5 is refused. DeleteFromSet(4)
    // is refused because record 4 does not exist.
    EXPECT_NE(MessageOf([&] { set.AddToSet(5, true); }), "(no exception)");
    EXPECT_NE(MessageOf([&] { set.DeleteFromSet(4); }), "(no exception)");
    EXPECT_EQ(set.GetSize(), 3);
}

// Every operation against a plain vector of flags, over sizes that cross byte and word borders.
TEST(KxSet, AgreesWithAPlainModel) {
    // The seed is fixed, so a failing step replays exactly. The sizes 7, 8 and 9 sit around one
    // byte border, and 63, 64 and 65 sit around 64 bits.
    std::mt19937 rng(12345);
    for (int32_t size : {0, 1, 7, 8, 9, 63, 64, 65, 130}) {
        std::vector<bool> model(static_cast<size_t>(size));
        KxSet set(size);
        for (int step = 0; step < 400; ++step) {
            int32_t n = static_cast<int32_t>(model.size());
            switch (rng() % 4) {
            case 0:
                if (n > 0) {
                    int32_t r = static_cast<int32_t>(rng() % n) + 1;
                    bool on = rng() % 2;
                    set.SelectRecord(r, on);
                    model[r - 1] = on;
                }
                break;
            case 1: {
                // There are n + 1 choices here, because AddToSet takes every position from 1 to
                // size + 1, and the last one appends.
                int32_t r = static_cast<int32_t>(rng() % (n + 1)) + 1;
                bool on = rng() % 2;
                set.AddToSet(r, on);
                model.insert(model.begin() + (r - 1), on);
                break;
            }
            case 2:
                if (n > 0) {
                    int32_t r = static_cast<int32_t>(rng() % n) + 1;
                    set.DeleteFromSet(r);
                    model.erase(model.begin() + (r - 1));
                }
                break;
            default:
                // Keep the sizes near their start so that every size range is exercised.
                if (n > size + 4 && n > 0) {
                    set.DeleteFromSet(n);
                    model.pop_back();
                }
            }
            n = static_cast<int32_t>(model.size());
            ASSERT_EQ(set.GetSize(), n);
            int32_t count = 0;
            for (bool b : model) count += b;
            ASSERT_EQ(set.GetCount(), count) << "size " << size << " step " << step;
            // from runs from 0 to n + 1, so searches that start before the first record and past
            // the last one are both covered. The expected values are the first member above from,
            // the first non-member above from, and the last non-member below from, each 0 when
            // none exists.
            for (int32_t from = 0; from <= n + 1; ++from) {
                int32_t next = 0, nextNot = 0, prevNot = 0;
                for (int32_t r = from + 1; r <= n && (next == 0 || nextNot == 0); ++r) {
                    if (model[r - 1] && next == 0) next = r;
                    if (!model[r - 1] && nextNot == 0) nextNot = r;
                }
                // The start is clamped to n, so from = n + 1 begins at the last record rather than
                // beyond it.
                for (int32_t r = std::min(from - 1, n); r >= 1; --r)
                    if (!model[r - 1]) {
                        prevNot = r;
                        break;
                    }
                ASSERT_EQ(set.GetNextInSet(from), next) << "size " << size << " from " << from;
                ASSERT_EQ(set.GetNextNotInSet(from), nextNot) << "from " << from;
                ASSERT_EQ(set.GetPreviousNotInSet(from), prevNot) << "from " << from;
            }
        }
        // The bits survive the serial form.
        KxSet back = ReadSet(Serialise(set));
        ASSERT_EQ(back.GetSize(), set.GetSize());
        ASSERT_EQ(BytesOf(back), BytesOf(set));
    }
}

TEST(KxSet, PreviousNotInSetSkipsLongRunsOfMembers) {
    // Record 3 is the only non-member among 1000. From 1001, past the end, the backward search
    // must cross 997 members to reach 3. From 3 nothing lies below it, and going forward from 3
    // nothing follows.
    KxSet set(1000, true);
    set.SelectRecord(3, false);
    EXPECT_EQ(set.GetPreviousNotInSet(1001), 3);
    EXPECT_EQ(set.GetPreviousNotInSet(3), 0);
    EXPECT_EQ(set.GetNextNotInSet(3), 0);
    EXPECT_EQ(set.GetNextNotInSet(2), 3);
}

TEST(KxSet, EmptySetOf2000RecordsIsWrittenAsOneRun) {
    KxSet set(2000);
    // 2000 records take 250 zero bytes, written as the value 0x00 followed by the run length 0xFA
    // (250). The header count is 0.
    EXPECT_EQ(Serialise(set), Cat(Head(2000, 250, 0), Bytes{0x00, 0xFA}));
}

TEST(KxSet, SerialFormCompressesRunsOnly) {
    // 300 members, then record 2405 alone: 37 bytes FF and one 0xF0, a run of 262 zero bytes
    // split at 255, the byte 0x08 and zeros to the end.
    KxSet set(2500);
    for (int32_t r = 1; r <= 300; ++r) set.SelectRecord(r, true);
    // Record 2405 is bit 2404 counted from 0: byte 2404 / 8 = 300, bit 2404 % 8 = 4 from the top,
    // which is 0x08.
    set.SelectRecord(2405, true);
    // Only 0x00 and 0xFF are followed by a run length; other bytes such as 0xF0 and 0x08 stand
    // alone. The byte count of 313 is 2500 / 8 rounded up, and 37 + 1 + 255 + 7 + 1 + 12 = 313.
    Bytes expected = Cat(Head(2500, 313, 301),
                         Bytes{0xFF, 37, 0xF0, 0x00, 255, 0x00, 7, 0x08, 0x00, 12});
    EXPECT_EQ(Serialise(set), expected);

    KxSet back = ReadSet(expected);
    // A set just read stays compressed, and writing it again gives the same bytes. Once Serialise
    // and GetCount have run, it is expanded, and its bits match the original set's.
    EXPECT_TRUE(back.IsCompressed());
    EXPECT_EQ(Serialise(back), expected);
    EXPECT_EQ(back.GetCount(), 301);
    EXPECT_FALSE(back.IsCompressed());
    EXPECT_EQ(BytesOf(back), BytesOf(set));
}

TEST(KxSet, ReadConsumesExactlyTheSet) {
    KxMemoryStream stream;
    SetOf(20, {5}).Write(stream);
    // This long follows the set in the stream. Reading it back intact proves that Read stopped
    // exactly after the set's last run.
    stream.WriteLong(0x12345678);
    stream.Rewind();
    KxSet set;
    set.Read(stream);
    EXPECT_EQ(stream.ReadLong(), 0x12345678);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{5}));
}

TEST(KxSet, CorruptSerialFormsFail) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message; // empty: any KxException
    };
    const Case cases[] = {
        {"header type", Cat(Head(8, 1, 0, 12), Bytes{0x00, 1}), "Invalid header found"},
        {"version", Cat(Head(8, 1, 0, 11, 401), Bytes{0x00, 1}), "Invalid set header information"},
        {"negative size", Cat(Head(-8, -1, 0), Bytes{0x00, 1}),
         "Invalid set dimensions: -8 records in -1 bytes"},
        {"byte count too small", Cat(Head(16, 1, 0), Bytes{0x00, 1}),
         "Invalid set dimensions: 16 records in 1 bytes"},
        {"negative byte count", Cat(Head(0, -5, 0), Bytes{}),
         "Invalid set dimensions: 0 records in -5 bytes"},
        {"count above size", Cat(Head(8, 1, 9), Bytes{0xFF, 1}),
         "Invalid set count 9 for a set of 8 records"},
        {"count below -1", Cat(Head(8, 1, -2), Bytes{0xFF, 1}),
         "Invalid set count -2 for a set of 8 records"},
        {"run past the bytes", Cat(Head(16, 2, 0), Bytes{0x00, 3}),
         "Overrun! Wrote up to 3 bytes in a 2 byte chunk"},
        {"run of 255 in 10", Cat(Head(80, 10, 0), Bytes{0x11, 0xFF, 255}),
         "Overrun! Wrote up to 256 bytes in a 10 byte chunk"},
        {"zero run", Cat(Head(16, 2, 0), Bytes{0x00, 0, 0x00, 2}),
         "Invalid run length 0 in compressed set data"},
        {"stream ends in a run", Cat(Head(16, 2, 0), Bytes{0x00}), ""},
        {"stream ends early", Cat(Head(800, 100, 0), Bytes{0x00, 50}), ""},
        {"huge size, few bytes", Cat(Head(INT32_MAX, 268435456, 0), Bytes{0x00, 255, 0x00}), ""},
        {"truncated head", Bytes{0x0B, 0, 0, 0, 0x90, 0x01, 16, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        // The set starts with size 3 holding only record 2, so any partial change made by a failed
        // read would show.
        KxSet set = SetOf(3, {2});
        KxMemoryStream stream(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        try {
            set.Read(stream);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const KxException& e) {
            // An empty message accepts any KxException, but the call path must still name Read()
            // of KxSet.
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.GetErrorMessage()), c.message) << c.what;
            }
            EXPECT_NE(std::string(e.GetCallpath()).find("Read() of KxSet"), std::string::npos)
                << c.what;
        }
        // A failed read leaves the set as it was.
        EXPECT_EQ(set.GetSize(), 3) << c.what;
        EXPECT_EQ(Members(set), (std::vector<int32_t>{2})) << c.what;
    }
}

TEST(KxSet, StoredClaimsDoNotOverrideTheBits) {
    // Bits beyond the size and a wrong stored count: the bits within the size decide.
    KxSet set = ReadSet(Cat(Head(10, 2, 3), Bytes{0xFF, 2}));
    EXPECT_EQ(set.GetCount(), 10);
    EXPECT_EQ(set.GetNextInSet(10), 0);
    EXPECT_EQ(BytesOf(set), (Bytes{0xFF, 0xC0}));
}

TEST(KxSet, SetAlgebraNeedsSetsOfOneSize) {
    KxSet ten(10), eleven(11);
    // AndSet, OrSet and MaskedOrSet each refuse sets of different sizes. For MaskedOrSet a
    // mismatch in either operand is enough.
    EXPECT_EQ(MessageOf([&] { ten.AndSet(eleven); }),
              "The sets are not the same size; this set has 10 records and the other set has 11");
    EXPECT_NE(MessageOf([&] { ten.OrSet(eleven); }), "(no exception)");
    EXPECT_NE(MessageOf([&] { ten.MaskedOrSet(ten, eleven); }), "(no exception)");

    const int32_t n = 70; // more than one word
    KxSet a = SetOf(n, {1, 2, 65, 70}), b = SetOf(n, {2, 3, 65, 69});
    KxSet both(a), either(a), masked = SetOf(n, {10});
    both.AndSet(b);
    either.OrSet(b);
    // masked keeps its own record 10 and adds what a and b share: {10} plus ({1,2,65,70} and
    // {2,3,65,69}) gives {2,10,65}.
    masked.MaskedOrSet(a, b);
    EXPECT_EQ(Members(both), (std::vector<int32_t>{2, 65}));
    EXPECT_EQ(both.GetCount(), 2);
    EXPECT_EQ(Members(either), (std::vector<int32_t>{1, 2, 3, 65, 69, 70}));
    EXPECT_EQ(either.GetCount(), 6);
    EXPECT_EQ(Members(masked), (std::vector<int32_t>{2, 10, 65}));

    // A compressed operand is expanded first.
    KxSet readB = ReadSet(Serialise(b));
    KxSet viaRead(a);
    viaRead.AndSet(readB);
    EXPECT_EQ(Members(viaRead), (std::vector<int32_t>{2, 65}));
}

TEST(KxSet, ByteAppendAndTruncate) {
    KxSet ten(10);
    // This set's own size must be a multiple of 8 for ByteAppend. The appended set may have any
    // size, as the 10-record operand below shows.
    EXPECT_EQ(MessageOf([&] { ten.ByteAppend(ten); }), "10 is not a multiple of 8");

    KxSet set = SetOf(8, {8});
    // The result has 8 + 10 = 18 records. The appended records 1 and 10 become 9 and 18.
    set.ByteAppend(SetOf(10, {1, 10}));
    EXPECT_EQ(set.GetSize(), 18);
    EXPECT_EQ(set.GetCount(), 3);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{8, 9, 18}));
    set.Truncate(18);
    // Truncating to the current size or beyond it leaves the size at 18; Truncate never grows the
    // set.
    set.Truncate(20);
    EXPECT_EQ(set.GetSize(), 18);

    KxSet self = SetOf(16, {1, 16});
    // A set can be appended to itself: 16 records double to 32, and 1 and 16 reappear as 17 and
    // 32.
    self.ByteAppend(self);
    EXPECT_EQ(Members(self), (std::vector<int32_t>{1, 16, 17, 32}));

    // Cutting to 9 drops record 18 and keeps records 8 and 9, so the count falls to 2.
    set.Truncate(9);
    EXPECT_EQ(set.GetSize(), 9);
    EXPECT_EQ(set.GetCount(), 2);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{8, 9}));
    // The cut records are gone, not hidden: growing again shows them clear.
    set.AddToSet(10, false);
    set.AddToSet(11, false);
    EXPECT_EQ(Members(set), (std::vector<int32_t>{8, 9}));
    EXPECT_NE(MessageOf([&] { set.Truncate(-1); }), "(no exception)");
}

TEST(KxSet, CopiesAreIndependent) {
    KxSet a = SetOf(12, {4});
    KxSet b(a);
    KxSet c;
    c = a;
    // b is copied and c assigned before record 5 is selected, so neither one sees it. The Clone is
    // taken afterwards and does.
    a.SelectRecord(5, true);
    EXPECT_EQ(Members(b), (std::vector<int32_t>{4}));
    EXPECT_EQ(Members(c), (std::vector<int32_t>{4}));
    std::unique_ptr<KxSet> d(a.Clone());
    EXPECT_EQ(Members(*d), (std::vector<int32_t>{4, 5}));
}
