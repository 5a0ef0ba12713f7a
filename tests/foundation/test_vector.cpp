/*
 * Tests three vector types. KxVector has a movable base index for its range-checked access and
 * supports stored forms; KxPointerVector owns the objects it points to; KxSortedVector keeps
 * pointers or values in predicate order. Ownership tests use Tracked, whose static counters record
 * live objects, copies and clones. The PointerVectorTest fixture zeroes these counters before each
 * test and checks afterwards that no object is still alive. Stored-form tests write bytes to a
 * KxMemoryStream, rewind it and read them back, and a failed read must leave the target vector
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/kxcatch.h"
#include "kxmemstream.h"
#include "kxstring.h"
#include "kxvector.h"

namespace {

// Returns everything written to the stream as bytes, zeros included, for exact comparison.
std::string Contents(const KxMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

// Counts its own lifetimes, so that ownership faults (leaks, double deletes) show as numbers.
class Tracked : public KxArrayPointerObject {
public:
    // Each constructor adds one to live and the destructor takes one away, so live counts the
    // objects not yet deleted.
    explicit Tracked(int value) : m_value(value) { ++live; }
    // copies counts copy constructions, including the one each Clone makes.
    Tracked(const Tracked& other) : KxArrayPointerObject(), m_value(other.m_value) {
        ++live;
        ++copies;
    }
    ~Tracked() override { --live; }
    // Clone is virtual, so copying through a Tracked pointer keeps the object's dynamic type;
    // clones counts calls to this version.
    virtual Tracked* Clone() const {
        ++clones;
        return new Tracked(*this);
    }
    virtual std::string Kind() const { return "base"; }
    int Value() const { return m_value; }
    void SetValue(int value) { m_value = value; }

    // Inline static counters shared by every test; the fixture resets them in SetUp.
    static inline int live = 0, copies = 0, clones = 0;

private:
    int m_value;
};

class TrackedChild : public Tracked {
public:
    using Tracked::Tracked;
    // The covariant override keeps a copy made through a Tracked pointer a TrackedChild, as Kind
    // reports. It does not add to clones, but its copy construction still counts in copies.
    TrackedChild* Clone() const override { return new TrackedChild(*this); }
    std::string Kind() const override { return "child"; }
};

class PointerVectorTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = Tracked::copies = Tracked::clones = 0; }
    // Every object a test creates must have been deleted by the end, whether by a vector or by the
    // test itself.
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

// A name with the member-function comparisons the value formats sort by.
struct Named {
    std::string name;
    // One comparison takes a pointer and the other a reference; the sorted vector below uses them
    // as its less and equal predicates.
    bool GetNameIsLess(const Named* other) const { return name < other->name; }
    bool GetNameIsEqual(const Named& other) const { return name == other.name; }
};

} // namespace

// ---- KxVector ----------------------------------------------------------------------------------

TEST(KxVector, RangeTestedAccessHonoursTheBaseIndex) {
    KxVector<int32_t> v{10, 20, 30};
    // With base 1, At and operator() take indexes 1 to 3, while operator[] from the underlying
    // container stays 0-based.
    v.SetBaseIndex(1);
    EXPECT_EQ(v.At(1), 10);
    EXPECT_EQ(v(3), 30);
    v.At(2) = 21;
    EXPECT_EQ(v[1], 21); // the inherited operations stay 0-based
    // Indexes just outside the range and at the int32 extremes all raise with the same message, so
    // the range test holds at the limits.
    for (int32_t bad : {0, 4, -1, INT32_MIN, INT32_MAX}) {
        std::string message =
            "Index " + std::to_string(bad) + " out of range; array is from 1 to 3";
        EXPECT_KX(CatchKx([&] { v.At(bad); }), message, "KxVector", "");
    }
    KxVector<KxString> empty;
    EXPECT_KX(CatchKx([&] { empty.At(0); }), "Index 0 out of range; array is from 0 to -1",
              "KxVector", "");
    // A negative base is allowed: the first element is then At(-5).
    empty.SetBaseIndex(-5);
    empty.push_back("x");
    EXPECT_EQ(empty.At(-5), "x");
}

TEST(KxVector, RemoveAtMovesTheRestDown) {
    KxVector<int32_t> v{1, 2, 3, 4};
    v.SetBaseIndex(1);
    // RemoveAt also uses the base index, so 2 removes the second element, the value 2.
    v.RemoveAt(2);
    EXPECT_EQ(std::vector<int32_t>(v.begin(), v.end()), (std::vector<int32_t>{1, 3, 4}));
    // Index 4 is past the new end and raises, and the count stays 3.
    EXPECT_KX(CatchKx([&] { v.RemoveAt(4); }), "Index 4 out of range; array is from 1 to 3",
              "KxVector", "");
    EXPECT_EQ(v.GetCount(), 3);
}

TEST(KxVector, CopiesKeepTheBaseIndex) {
    KxVector<KxString> v;
    v.SetBaseIndex(7);
    v.push_back("a");
    // Both copy and move construction carry the base index along with the elements.
    KxVector<KxString> copy(v), moved(std::move(copy));
    EXPECT_EQ(moved.GetBaseIndex(), 7);
    EXPECT_EQ(moved.At(7), "a");
}

// ---- stored form of KxVector<int32_t> ----------------------------------------------------------

TEST(KxVectorStored, WritesFormat400AndReadsItBack) {
    KxVector<int32_t> v{-2, 0x01020304};
    KxMemoryStream stream;
    // Each field is stored low byte first, as the element 0x01020304 coming out as 04 03 02 01
    // shows.
    v.WriteAsArray(stream);
    EXPECT_EQ(Contents(stream), std::string("\0\0\0\0\x90\x01"      // header: vector, format 400
                                            "\x04\0"                // element size
                                            "\x80\0\0\0"            // 128
                                            "\x08\0\0\0"            // byte count
                                            "\x02\0\0\0"            // count
                                            "\0\0\0\0"              // base index
                                            "\xfe\xff\xff\xff\x04\x03\x02\x01",
                                            32));
    // A non-zero base index is written and read back, and Read replaces the existing element 99.
    v.SetBaseIndex(-3);
    KxMemoryStream again;
    v.WriteAsArray(again);
    again.Rewind();
    KxVector<int32_t> back{99};
    back.Read(again);
    EXPECT_EQ(std::vector<int32_t>(back.begin(), back.end()),
              (std::vector<int32_t>{-2, 0x01020304}));
    EXPECT_EQ(back.GetBaseIndex(), -3);
    // Read consumes exactly the bytes that were written.
    EXPECT_EQ(again.GetBytesAvailable(), 0u);
}

TEST(KxVectorStored, ReadsFormat530AndSkipsFormat400Padding) {
    KxMemoryStream stream;
    // The two longs after the header are the element count 1 and the base index 5, followed by the
    // element 42, as a.At(5) confirms.
    stream.WriteKxHeader(0, 530);
    stream.WriteLong(1);
    stream.WriteLong(5);
    stream.WriteLong(42);
    // Format 400 adds the element size, 128 and a byte count. A byte count of 7 for one 4-byte
    // element leaves 3 padding bytes that Read must skip.
    stream.WriteKxHeader(0, 400);
    stream.WriteShort(4);
    stream.WriteLong(128);
    stream.WriteLong(7); // one element and three bytes of padding
    stream.WriteLong(1);
    stream.WriteLong(0);
    stream.WriteLong(43);
    stream.WriteString("pad", false);
    stream.WriteInt(-1);
    stream.Rewind();
    KxVector<int32_t> a, b;
    a.Read(stream);
    b.Read(stream);
    EXPECT_EQ(a.At(5), 42);
    EXPECT_EQ(b.At(0), 43);
    // The trailing -1 reads back only if each vector consumed exactly its own bytes.
    EXPECT_EQ(stream.ReadInt(), -1);
}

TEST(KxVectorStored, BadInputRaisesAndLeavesTheVector) {
    // Each case writes a malformed stored vector. Read must raise with the given message, source
    // and call path, while the vector keeps its elements 7 and 8 and its base index 1.
    struct Case {
        std::string name;
        void (*write)(KxMemoryStream&);
        const char* message;
        const char* source;
        const char* callpath;
    } cases[] = {
        {"unknown format", [](KxMemoryStream& s) { s.WriteKxHeader(0, 531); },
         "Unknown vector type \"531\"", "KxVector", "Read() of KxVector"},
        {"wrong header type", [](KxMemoryStream& s) { s.WriteKxHeader(3, 530); },
         "Invalid header found", "KxInputStreamInterface",
         "ReadKxHeader() of KxInputStreamInterface\r\nRead() of KxVector"},
        {"negative count",
         [](KxMemoryStream& s) {
             s.WriteKxHeader(0, 530);
             s.WriteLong(-1);
             s.WriteLong(0);
         },
         "Invalid element count (value=-1) in stored vector", "KxVector", "Read() of KxVector"},
        {"byte count below the elements",
         [](KxMemoryStream& s) {
             s.WriteKxHeader(0, 400);
             s.WriteShort(4);
             s.WriteLong(128);
             // A byte count of 4 cannot hold two 4-byte elements.
             s.WriteLong(4);
             s.WriteLong(2);
             s.WriteLong(0);
             s.WriteLong(1);
             s.WriteLong(2);
         },
         "Invalid byte count (value=4) in stored vector of 2 elements", "KxVector",
         "Read() of KxVector"},
        {"count beyond the stream",
         [](KxMemoryStream& s) {
             s.WriteKxHeader(0, 530);
             // The count of 1000000000 is rejected because the stream holds far fewer bytes,
             // before any element is read.
             s.WriteLong(1000000000);
             s.WriteLong(0);
         },
         "Stored vector of 1000000000 elements is longer than its stream", "KxVector",
         "Read() of KxVector"},
        {"truncated header", [](KxMemoryStream& s) { s.WriteInt(0); },
         "Unexpected end of stream \"memory stream\": 2 bytes required at position 4, 0 available",
         "KxMemoryStream",
         "Read() of KxMemoryStream\r\nReadShort() of KxInputStreamInterface\r\n"
         "ReadKxHeader() of KxInputStreamInterface\r\nRead() of KxVector"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        KxMemoryStream stream;
        t.write(stream);
        stream.Rewind();
        KxVector<int32_t> v{7, 8};
        v.SetBaseIndex(1);
        EXPECT_KX(CatchKx([&] { v.Read(stream); }), t.message, t.source, t.callpath);
        EXPECT_EQ(v.GetCount(), 2);
        EXPECT_EQ(v.At(2), 8);
    }
}

// ---- KxPointerVector ---------------------------------------------------------------------------

TEST_F(PointerVectorTest, DestructionDeletesEachObjectOnceAndSkipsNulls) {
    {
        // The vector owns what it holds: destroying it deletes both objects and skips the null
        // entry.
        KxPointerVector<Tracked> v;
        v.push_back(new Tracked(1));
        v.push_back(nullptr);
        v.push_back(new Tracked(2));
        EXPECT_EQ(Tracked::live, 2);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(PointerVectorTest, ConstructorClonesThePrototype) {
    Tracked prototype(5);
    // The arguments are count 3, base index 1 and a prototype that each slot clones, so live
    // counts 4 with the prototype.
    KxPointerVector<Tracked> v(3, 1, &prototype);
    EXPECT_EQ(Tracked::live, 4);
    EXPECT_EQ(v.At(3)->Value(), 5);
    // Each slot gets its own clone.
    EXPECT_NE(v.At(1), v.At(2));
    // Without a prototype every slot is null.
    KxPointerVector<Tracked> nulls(2);
    EXPECT_EQ(nulls[0], nullptr);
    EXPECT_EQ(nulls[1], nullptr);
}

TEST_F(PointerVectorTest, EraseClearAndRemoveAtDelete) {
    KxPointerVector<Tracked> v;
    for (int i = 0; i < 5; ++i) v.push_back(new Tracked(i));
    // erase deletes the two removed objects, not just their pointers, and RemoveAt does the same.
    v.erase(v.begin() + 1, v.begin() + 3);
    EXPECT_EQ(Tracked::live, 3);
    v.RemoveAt(0);
    EXPECT_EQ(Tracked::live, 2);
    // After erasing entries 1 and 2 and removing entry 0, the values 3 and 4 remain.
    EXPECT_EQ(v[0]->Value(), 3);
    EXPECT_KX(CatchKx([&] { v.RemoveAt(2); }), "Index 2 out of range; array is from 0 to 1",
              "KxVector", "");
    v.clear();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_TRUE(v.empty());
}

TEST_F(PointerVectorTest, CopyAppendsIndependentCopies) {
    KxPointerVector<Tracked> a, b;
    a.push_back(new Tracked(1));
    a.push_back(nullptr);
    b.push_back(new Tracked(0));
    // Appends deep copies of a's entries after b's own and keeps the null as null, so exactly one
    // object is copied.
    b.Copy(a);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(Tracked::copies, 1);
    EXPECT_EQ(b[2], nullptr);
    // Changing the copy leaves the original alone.
    b[1]->SetValue(9);
    EXPECT_EQ(a[0]->Value(), 1);
    a.Copy(a); // from itself: the source grows while it is read
    ASSERT_EQ(a.size(), 4u);
    // a grew from 2 to 4 entries, and the entry at 2 is a new object with the same value as a[0].
    EXPECT_EQ(a[2]->Value(), 1);
    EXPECT_NE(a[2], a[0]);
}

TEST_F(PointerVectorTest, InplaceCopyMakesAPointerCopyIndependent) {
    KxPointerVector<Tracked> a;
    a.push_back(new TrackedChild(1));
    a.push_back(nullptr);
    {
        KxPointerVector<Tracked> b;
        static_cast<KxVector<Tracked*>&>(b) = a; // pointer by pointer: both hold the objects
        // Replaces each non-null pointer with a clone of its object, which ends the sharing; the
        // clone keeps its dynamic type.
        b.InplaceCopy();
        EXPECT_NE(b[0], a[0]);
        EXPECT_EQ(b[0]->Kind(), "child"); // cloned, not sliced
        EXPECT_EQ(b[1], nullptr);
        EXPECT_EQ(Tracked::live, 2);
    }
    // Destroying b deleted only its clone, so a's original object lives on.
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(a[0]->Value(), 1);
}

TEST_F(PointerVectorTest, CopyConstructionAndAssignmentAreDeep) {
    KxPointerVector<Tracked> a;
    a.SetBaseIndex(2);
    a.push_back(new TrackedChild(1));
    // Copy construction clones each object and copies the base index 2.
    KxPointerVector<Tracked> b(a);
    KxPointerVector<Tracked> c;
    c.push_back(new Tracked(8));
    // Assignment deletes c's Tracked(8) and clones a's object, leaving three live: a's, b's and
    // c's.
    c = a;
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(b.At(2)->Kind(), "child");
    EXPECT_NE(c[0], a[0]);
    // Moving transfers the pointers without cloning, so c is empty and the live count stays the
    // same.
    KxPointerVector<Tracked> d(std::move(c));
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(Tracked::live, 3);
}

// ---- KxSortedVector ----------------------------------------------------------------------------

TEST(KxSortedVector, FindPositionIsTheLowerBound) {
    KxSortedVector<KxString> names;
    names.Insert(new KxString("d"));
    names.Insert(new KxString("b"));
    struct Case {
        const char* key;
        int32_t position;
        bool found;
    } cases[] = {{"a", 0, false}, {"b", 0, true}, {"c", 1, false}, {"d", 1, true}, {"e", 2, false}};
    // FindPosition returns the lower bound shifted by the base index and always sets found; found
    // starts as the opposite value to prove it gets written.
    for (int32_t base : {0, 1}) {
        names.SetBaseIndex(base);
        for (const Case& t : cases) {
            KxString key(t.key);
            bool found = !t.found;
            EXPECT_EQ(names.FindPosition(&key, &found), t.position + base) << t.key;
            EXPECT_EQ(found, t.found) << t.key;
        }
    }
    // A null key raises.
    EXPECT_KX(CatchKx([&] { names.FindPosition(nullptr, nullptr); }),
              "Null pointer passed to FindPosition", "KxSortedVector", "");
}

TEST(KxSortedVector, InsertKeepsOrderAndGoesBeforeEquals) {
    KxSortedVector<KxString> v;
    for (const char* s : {"m", "c", "x", "a", "m", "q"}) v.Insert(new KxString(s));
    KxString* second = new KxString("m");
    // A key equal to existing entries goes before all of them. The two earlier "m" sit at 2 and 3
    // after "a" and "c", so the new one takes position 2.
    EXPECT_EQ(v.Insert(second), 2);
    EXPECT_EQ(v[2], second);
    std::string joined;
    for (const KxString* s : v) joined += s->GetCString();
    EXPECT_EQ(joined, "acmmmqx");
    // Inserting a null pointer raises.
    EXPECT_THROW(v.Insert(nullptr), KxException);
}

TEST(KxSortedVector, MemberFunctionPredicatesAndOtherContainers) {
    using ByName = KxSortedVector<Named, KxPointerVector<Named>,
                                  KxPredicateMbrPtr<Named, &Named::GetNameIsLess>,
                                  KxPredicateMbrPtr<Named, &Named::GetNameIsEqual>>;
    // Sorts Named objects held in a KxPointerVector by calling their member functions through
    // KxPredicateMbrPtr.
    ByName formats;
    formats.Insert(new Named{"Date"});
    formats.Insert(new Named{"Currency"});
    Named key{"Date"};
    bool found = false;
    EXPECT_EQ(formats.FindPosition(&key, &found), 1);
    EXPECT_TRUE(found);

    // Not owning: the objects belong to someone else.
    KxString b("b"), a("a");
    // Over a plain KxVector of pointers, the sorted vector holds these stack objects without
    // owning them.
    KxSortedVector<KxString, KxVector<KxString*>> refs;
    refs.Insert(&b);
    refs.Insert(&a);
    EXPECT_EQ(refs[0], &a);

    // Over a KxVector of values, Insert takes the value itself, here built from text, while
    // FindPosition still takes a pointer to the key.
    KxSortedVector<KxString, KxVector<KxString>> values;
    values.Insert("y");
    values.Insert("x");
    EXPECT_EQ(values[0], "x");
    KxString y("y");
    EXPECT_EQ(values.FindPosition(&y, &found), 1);
    EXPECT_TRUE(found);
}
