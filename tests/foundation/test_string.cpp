/*
 * Exercises the raw memory and C-string helpers, the byte buffer KxResizableChunk, and the
 * growable text class KxString built on it, using GoogleTest. Error cases run inside CatchKx.
 * EXPECT_KX then checks the caught exception's message, its source class and its call path, where
 * nested frames are joined with \r\n, innermost first. Many KxString checks trace the capacity
 * arithmetic with worked numbers: a new string holds 64 bytes with a 32-byte step, and a buffer
 * that must grow is rounded up to the next whole step above the needed size. Several tests feed a
 * string pieces of its own buffer, which must be read before that buffer is replaced.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/kxcatch.h"
#include "kxalloc.h"
#include "kxchunk.h"
#include "kxmemstream.h"
#include "kxstring.h"

namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Copies exactly GetSize() bytes, so zero bytes inside the chunk survive the comparison.
std::string Bytes(const KxResizableChunk& chunk) {
    return std::string(static_cast<const char*>(chunk.GetData()),
                       static_cast<size_t>(chunk.GetSize()));
}

} // namespace

// ---- KxAllocate and the free helpers -----------------------------------------------------------

TEST(KxAllocate, NegativeCountReleasesReserveAndNextAllocationRestoresIt) {
    // Allocates and frees a block first; the assertion then makes sure the memory reserve is held
    // before the failing request below.
    delete[] KxAllocate(8);
    ASSERT_TRUE(KxHasMemoryReserve());
    // A negative size cannot be allocated; the test expects the exception to report the requested
    // count and to leave the reserve released.
    KxCaught c = CatchKx<KxMemoryException>([] { KxAllocate(-1); });
    EXPECT_KX(c, "Bad memory allocation request - tried to allocate -1 bytes.", "", "");
    EXPECT_FALSE(KxHasMemoryReserve());
    // The next good request puts the reserve back, and its block is expected to start with a zero
    // byte.
    char* block = KxAllocate(5);
    EXPECT_EQ(block[0], '\0');
    delete[] block;
    EXPECT_TRUE(KxHasMemoryReserve());
}

TEST(KxAllocate, MemoryExceptionIsAlsoABadAlloc) {
    // KxMemoryException must also be catchable as std::bad_alloc, so handlers for the standard
    // allocation failure see it too.
    EXPECT_THROW(KxAllocate(-7), std::bad_alloc);
}

TEST(KxCopyString, ReplacesWithCopyAndSpareBytes) {
    char* p = nullptr;
    // The third argument asks for spare bytes past the terminator; the copy comes back both as the
    // return value and through p.
    EXPECT_STREQ(KxCopyString(&p, "hello", 3), "hello");
    char* same = p;
    EXPECT_EQ(KxCopyString(&p, p, 0), same); // its own buffer: nothing happens
    // A source inside the held buffer must be read before that buffer goes.
    EXPECT_STREQ(KxCopyString(&p, p + 2, 0), "llo");
    // A null source yields an empty string, but the 4 spare bytes still give 5 bytes in all,
    // exactly what the strcpy of "abcd" below needs with its terminator.
    EXPECT_STREQ(KxCopyString(&p, nullptr, 4), "");
    strcpy(p, "abcd"); // a null source still leaves the spare bytes
    // The helper hands back an array that the test releases with delete[].
    delete[] p;
}

TEST(KxCopyString, NullDestination) {
    // A null pointer-to-pointer destination raises, with a call path of KxCopyString of KxAlloc.
    EXPECT_KX(CatchKx([] { KxCopyString(nullptr, "x", 0); }), "null pointer: pDest",
              "KxCopyString", "KxCopyString of KxAlloc");
}

// The two flags choose which ends are stripped; every byte from 0x01 to 0x20 counts as blank, and
// the last case checks that bytes above 127 are kept even though they are negative as signed
// chars.
TEST(KxDeblank, StripsEveryByteUpTo32AndKeepsHighBytes) {
    struct Case {
        const char* in;
        bool leading, trailing;
        const char* out;
    } cases[] = {
        {" \t\r\nab c\r\n ", true, true, "ab c"},
        {" \tab ", true, false, "ab "},
        {" ab \t", false, true, " ab"},
        {"\x01\x1f\x20", true, true, ""},
        {"", true, true, ""},
        {"\xa0x\xa0", true, true, "\xa0x\xa0"},
    };
    for (const Case& t : cases) {
        // 32 bytes hold every input below with its terminator; KxDeblank works in place and
        // returns a pointer to the result.
        char buffer[32];
        strcpy(buffer, t.in);
        EXPECT_STREQ(KxDeblank(buffer, t.leading, t.trailing), t.out) << '"' << t.in << '"';
    }
    // A null string raises, with KxDeblank as the source and an empty call path.
    EXPECT_KX(CatchKx([] { KxDeblank(nullptr, true, true); }), "null pointer: sString",
              "KxDeblank", "");
}

TEST(KxPrependAndPad, ShiftTextRight) {
    char buffer[32] = "cd";
    // Prepending shifts the existing text right inside the caller's buffer, which must have room;
    // the 32 bytes cover the 9 characters built here.
    EXPECT_STREQ(KxPrependString(buffer, "ab"), "abcd");
    // The prefix "cd" is read from the buffer's own tail, so it has to be taken before the shift
    // overwrites it: "abcd" becomes "cdabcd".
    EXPECT_STREQ(KxPrependString(buffer, buffer + 2), "cdabcd"); // a prefix from itself
    // Inserts 3 fill characters in front; a count of 0 leaves the text as it is.
    EXPECT_STREQ(KxPadLeft(buffer, '0', 3), "000cdabcd");
    EXPECT_STREQ(KxPadLeft(buffer, '0', 0), "000cdabcd");
}

// ---- KxResizableChunk --------------------------------------------------------------------------

TEST(KxResizableChunk, ConstructionAndFill) {
    // A default chunk owns no memory: size 0 and a null data pointer.
    KxResizableChunk empty;
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(Bytes(KxResizableChunk(3)), std::string(3, '\0'));
    KxResizableChunk chunk(2, 'a');
    EXPECT_EQ(Bytes(chunk), "aa");
    chunk.ResizeChunk(5, false, 0); // only the gained bytes are filled
    EXPECT_EQ(Bytes(chunk), std::string("aa\0\0\0", 5));
    // With the second argument true every byte, old and new, takes the fill value.
    chunk.ResizeChunk(6, true, 'x');
    EXPECT_EQ(Bytes(chunk), "xxxxxx");
    *chunk.AsPtrAtOffset<char>(0) = 'y';
    chunk.ResizeChunk(3, false, 'z'); // a shrink fills nothing
    EXPECT_EQ(Bytes(chunk), "yxx");
    // Resizing to 0 releases the block, so the chunk returns to the same null state as a default
    // one.
    chunk.Resize(0);
    EXPECT_EQ(chunk.GetData(), nullptr);
}

TEST(KxResizableChunk, CopiesAreIndependent) {
    KxResizableChunk a(3, 'a');
    KxResizableChunk b(a);
    std::unique_ptr<KxResizableChunk> c(a.Clone());
    KxResizableChunk d(7, 'd');
    d = a;
    *a.AsPtrAtOffset<char>(0) = 'X';
    // Only a was changed afterwards; b, c and d each hold their own bytes, and the assignment cut
    // d from 7 bytes to 3.
    EXPECT_EQ(Bytes(b), "aaa");
    EXPECT_EQ(Bytes(*c), "aaa");
    EXPECT_EQ(Bytes(d), "aaa");
    // Self-assignment must leave the contents intact.
    d = d;
    EXPECT_EQ(Bytes(d), "aaa");
}

TEST(KxResizableChunk, NegativeSizeIsRejectedAndLeavesChunk) {
    KxResizableChunk chunk(2, 'q');
    // A negative size raises before anything changes, and the chunk keeps its two bytes, as the
    // last check shows.
    EXPECT_KX(CatchKx([&] { chunk.Resize(-1); }), "lNewSize, value -1, must be non-negative.",
              "KxResizableChunk", "Resize() of KxResizableChunk");
    // ResizeChunk goes through Resize, so the error carries both frames in its call path,
    // innermost first.
    EXPECT_KX(CatchKx([&] { chunk.ResizeChunk(-5, true, 'x'); }),
              "lNewSize, value -5, must be non-negative.", "KxResizableChunk",
              "Resize() of KxResizableChunk\r\nResizeChunk() of KxResizableChunk");
    EXPECT_EQ(Bytes(chunk), "qq");
}

TEST(KxResizableChunk, OffsetsAreCheckedForEveryView) {
    KxResizableChunk chunk(4);
    // Valid offsets run from 0 to size - 1, so 3 is the last one in a 4-byte chunk.
    EXPECT_NE(chunk.AsPtrAtOffset<void>(3), nullptr);
    const char* path = "AsPtrAtOffset<char>() of KxResizableChunk";
    // Offset 4 equals the size and is one past the end; the message states the range as [0, size -
    // 1].
    EXPECT_KX(CatchKx([&] { chunk.AsPtrAtOffset<char>(4); }),
              "index (value=4) is out of range [0, 3]", "KxResizableChunk", path);
    EXPECT_KX(CatchKx([&] { chunk.AsPtrAtOffset<unsigned char>(-1); }),
              "index (value=-1) is out of range [0, 3]", "KxResizableChunk",
              "AsPtrAtOffset<unsigned char>() of KxResizableChunk");
    const KxResizableChunk empty;
    // On an empty chunk the range reads [0, -1], so no offset is valid, not even 0.
    EXPECT_KX(CatchKx([&] { empty.AsPtrAtOffset<void>(0); }),
              "index (value=0) is out of range [0, -1]", "KxResizableChunk",
              "AsPtrAtOffset<void>() of KxResizableChunk");
}

TEST(KxResizableChunk, CopyFromClipsGrowsAndOverlaps) {
    KxResizableChunk source(4, 's');
    *source.AsPtrAtOffset<char>(3) = 'e';
    KxResizableChunk dest(2, 'd');
    // After the source offset of 2 only "se" is left, so the count of 100 is cut to 2 bytes.
    // Writing them at destination offset 3 needs 5 bytes, so dest grows, and the unwritten byte at
    // offset 2 becomes 0.
    dest.CopyFrom(source, 100, 2, 3); // clipped to 2 bytes, grown with 0 to 5 bytes
    EXPECT_EQ(Bytes(dest), std::string("dd\0se", 5));

    KxResizableChunk self(4, 'a');
    memcpy(self.GetData(), "abcd", 4);
    // Copying all 4 bytes of itself to offset 2 needs 6 bytes; "ababcd" shows the source was read
    // as it was before the growth and the overlapping write.
    self.CopyFrom(self, 4, 0, 2); // overlapping, and the block grows under the source
    EXPECT_EQ(Bytes(self), "ababcd");

    // Source offset 5 lies outside the 4-byte source, so the call raises and dest keeps its
    // earlier 5 bytes.
    EXPECT_KX(CatchKx([&] { dest.CopyFrom(source, 1, 5, 0); }),
              "index (value=5) is out of range [0, 3]", "KxResizableChunk",
              "CopyFrom() of KxResizableChunk");
    EXPECT_EQ(Bytes(dest), std::string("dd\0se", 5));
}

TEST(KxResizableChunk, CheckEmpty) {
    KxResizableChunk empty, full(1);
    // CheckEmpty(true) demands an empty chunk and CheckEmpty(false) a non-empty one; matching
    // cases pass silently and the others raise.
    empty.CheckEmpty(true);
    full.CheckEmpty(false);
    EXPECT_KX(CatchKx([&] { full.CheckEmpty(true); }), "chunk must be empty", "KxResizableChunk",
              "");
    EXPECT_KX(CatchKx([&] { empty.CheckEmpty(false); }), "chunk must not be empty",
              "KxResizableChunk", "");
}

// ---- KxString: capacity and growth -------------------------------------------------------------

TEST(KxStringCapacity, NewCopyAndAppendFollowTheGrowthPolicy) {
    KxString s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCapacity(), 64);
    EXPECT_EQ(s.GetGranularity(), 32u);
    // 63 characters plus the terminator fill exactly 64 bytes, so no growth.
    s.Copy(Repeat('a', 63).c_str());
    EXPECT_EQ(s.GetCapacity(), 64);
    // 64 characters need 65 bytes, which rounds to the next step above: (65 / 32 + 1) * 32 = 96.
    s.Copy(Repeat('a', 64).c_str());
    EXPECT_EQ(s.GetCapacity(), 96);
    s.Copy("x"); // nothing shrinks
    EXPECT_EQ(s.GetCapacity(), 96);

    // In the worked comments, the second term of max is one and a half times the appended length
    // (150 for 100, 6 for 4). Rounding always moves to the next multiple of 32 above, so even 128
    // becomes 160.
    struct Case {
        size_t before, appended;
        int32_t capacity;
    } cases[] = {
        {0, 10, 64},   // fits
        {0, 63, 64},   // exactly fills the free room
        {0, 100, 224}, // 64 + max(64, 150) = 214, rounded up
        {60, 4, 160},  // 64 + max(64, 6) = 128, rounded up
    };
    // Each case builds its start text in a fresh string, appends, then checks the capacity and
    // that the length is just the sum.
    for (const Case& t : cases) {
        KxString grown(Repeat('b', t.before).c_str());
        grown.Append(Repeat('c', t.appended).c_str());
        EXPECT_EQ(grown.GetCapacity(), t.capacity) << t.before << " + " << t.appended;
        EXPECT_EQ(grown.GetLength(), static_cast<int32_t>(t.before + t.appended));
    }
}

TEST(KxStringCapacity, GrowthStepIsCappedAt1024) {
    KxString s;
    // 2047 characters need 2048 bytes, which rounds to (2048 / 32 + 1) * 32 = 2080.
    s.Copy(Repeat('a', 2047).c_str());
    ASSERT_EQ(s.GetCapacity(), 2080);
    s.Append(Repeat('b', 40).c_str()); // 2080 + max(1024, 60) = 3104, then rounded up a step
    // 3104 is already a multiple of 32 but still goes up a step: (3104 / 32 + 1) * 32 = 3136.
    EXPECT_EQ(s.GetCapacity(), 3136);
}

TEST(KxStringCapacity, CopiesKeepCapacityAndGranularity) {
    KxString s;
    // Init sets the growth step to 10 but leaves the current 64-byte buffer in place.
    s.Init(10);
    EXPECT_EQ(s.GetCapacity(), 64); // never shrinks
    s.Copy(Repeat('a', 70).c_str());
    EXPECT_EQ(s.GetCapacity(), 80); // (71 / 10 + 1) * 10
    KxString copy(s), assigned;
    assigned = s;
    std::unique_ptr<KxString> clone(s.Clone());
    // Copy construction, assignment and Clone each carry over the 80-byte capacity and the step of
    // 10, not just the text.
    for (const KxString* t : {&copy, &assigned, clone.get()}) {
        EXPECT_EQ(t->GetCapacity(), 80);
        EXPECT_EQ(t->GetGranularity(), 10u);
        EXPECT_EQ(*t, s);
    }
}

TEST(KxStringCapacity, ResizeStringBufferChecks) {
    KxString s;
    KxResizableChunk chunk;
    // Sizes the chunk for the requested length under the string's policy: 40 gets the 64-byte
    // minimum, and asking for 1 afterwards does not shrink it.
    s.ResizeStringBuffer(chunk, 40);
    EXPECT_EQ(chunk.GetSize(), 64);
    s.ResizeStringBuffer(chunk, 1);
    EXPECT_EQ(chunk.GetSize(), 64);
    EXPECT_KX(CatchKx([&] { s.ResizeStringBuffer(chunk, 0); }),
              "lNewLength, value=0, must be greater than 0.", "KxString",
              "ResizeStringBuffer() of KxString");
    // A growth step of 0 is rejected; the rounding formula in the comments above divides by the
    // step.
    EXPECT_KX(CatchKx([&] { s.Init(0); }), "granularity, value=0, must be greater than 0.",
              "KxString", "Init() of KxString");
}

// ---- KxString: appending -----------------------------------------------------------------------

TEST(KxStringAppend, NumbersUseTheirFormats) {
    // Each case is a captureless lambda kept as a plain function pointer that builds a string and
    // returns it as std::string, so one loop can compare them all.
    struct Case {
        std::string (*render)();
        const char* expected;
    } cases[] = {
        {[] {
             KxString s;
             // The integer cases use the extremes of each width, from the most negative int16_t to
             // the largest 64-bit unsigned value, to check that the full range prints.
             s.Append(int16_t(-32768));
             return std::string(s);
         },
         "-32768"},
        {[] {
             KxString s;
             s.Append(int32_t(-7));
             return std::string(s);
         },
         "-7"},
        {[] {
             KxString s;
             s.Append(-9000000000L);
             return std::string(s);
         },
         "-9000000000"},
        {[] {
             KxString s;
             s.Append(uint16_t(65535));
             return std::string(s);
         },
         "65535"},
        {[] {
             KxString s;
             s.Append(uint32_t(4294967295u));
             return std::string(s);
         },
         "4294967295"},
        {[] {
             KxString s;
             s.Append(18446744073709551615UL);
             return std::string(s);
         },
         "18446744073709551615"},
        {[] {
             KxString s;
             // Doubles print with six decimals, as printf's %f does.
             s.Append(2.5);
             return std::string(s);
         },
         "2.500000"},
        {[] {
             KxString s;
             // A value that rounds to zero keeps its minus sign.
             s.Append(-0.0000004);
             return std::string(s);
         },
         "-0.000000"},
        {[] {
             KxString s;
             // bool prints as the words true and false rather than 1 and 0.
             s << true << ' ' << false;
             return std::string(s);
         },
         "true false"},
        {[] {
             KxString s;
             s << 'x' << int16_t(1) << 2 << 3L << uint16_t(4) << 5u << 6UL;
             return std::string(s);
         },
         "x123456"},
        {[] {
             // operator+= accepts another KxString, C text, a char and integers, and appends each
             // in turn.
             KxString s("a");
             s += KxString("b");
             s += "c";
             s += 'd';
             s += int16_t(-1);
             s += 2;
             return std::string(s);
         },
         "abcd-12"},
    };
    for (const Case& t : cases) EXPECT_EQ(t.render(), t.expected);
}

TEST(KxStringAppend, LargeDoubleIsRenderedWhole) {
    KxString s;
    // The %f-style output writes all 101 integer digits plus ".000000"; the digits after the
    // leading 1 reflect the stored binary value, not an exact power of ten.
    s.Append(1e100);
    EXPECT_EQ(s.GetLength(), 101 + 7);
    EXPECT_TRUE(s.BeginsWith("1000000000000000015902"));
    EXPECT_TRUE(s.EndsWith(".000000"));
}

TEST(KxStringAppend, ModifiersResetAndEndLine) {
    KxString s("old text");
    // Reset empties the string in the middle of the chain, so "old text" is dropped, and EndLine
    // appends \r\n. The capacity stays at 64 because nothing outgrew it.
    s << Reset << "Record " << 12 << EndLine << "next";
    EXPECT_EQ(s, "Record 12\r\nnext");
    EXPECT_EQ(s.GetCapacity(), 64);
}

TEST(KxStringAppend, CharZeroAndEmptyTextAddNothing) {
    KxString s("ab");
    // A zero char is not appended, because it would end the C string early; an empty C string adds
    // nothing either.
    s << '\0' << "";
    EXPECT_EQ(s, "ab");
    EXPECT_TRUE(KxString('\0').IsEmpty());
    EXPECT_EQ(KxString('q'), "q");
    // A null C string constructs an empty string, unlike Append with a null pointer below, which
    // raises.
    EXPECT_TRUE(KxString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(KxStringAppend, ItselfAndPiecesOfItself) {
    KxString s("abc");
    // Appending the string to itself must copy the original three characters once, giving six.
    s += s;
    EXPECT_EQ(s, "abcabc");
    // A piece of its own text while the buffer has to grow (and may move).
    KxString t(Repeat('x', 60).c_str());
    t.Append("yz");
    // The text is 62 characters in 64 bytes, so appending the 4 characters from offset 58 ("xxyz")
    // needs 67 bytes and forces growth while the source still lies in the old buffer.
    t.Append(t.GetCString() + 58);
    EXPECT_EQ(std::string(t), Repeat('x', 60) + "yz" + "xxyz");
}

TEST(KxStringAppend, NullText) {
    KxString s("keep");
    // A null C string raises and leaves the contents untouched.
    EXPECT_KX(CatchKx([&] { s.Append(static_cast<const char*>(nullptr)); }),
              "null pointer: pString", "KxString", "Append(char *) of KxString");
    EXPECT_EQ(s, "keep");
}

// ---- KxString: editing -------------------------------------------------------------------------

TEST(KxStringEdit, Insert) {
    KxString s("ad");
    // Valid positions run from 0 to the length, so 5 on the 5-character ">abcd" appends at the
    // end.
    s.Insert("bc", 1);
    s.Insert(">", 0);
    s.Insert("<", 5);
    EXPECT_EQ(s, ">abcd<");
    KxString own(Repeat('a', 50).c_str());
    // Inserting the 20 characters from offset 30 grows the text from 50 to 70 characters, and the
    // source sits in the buffer being replaced.
    own.Insert(own.GetCString() + 30, 1); // its own text, while the buffer grows
    EXPECT_EQ(std::string(own), Repeat('a', 70));
    EXPECT_EQ(own.GetCapacity(),
              96); // grown for text length + capacity: ((20 + 64 + 1) / 32 + 1) * 32

    // 7 is past the length of 6; -1 and a null text raise too, and the string stays as it was.
    EXPECT_KX(CatchKx([&] { s.Insert("x", 7); }),
              "lPosition (value=7) is invalid for string of length=6.", "KxString",
              "Insert() of KxString");
    EXPECT_KX(CatchKx([&] { s.Insert("x", -1); }),
              "lPosition (value=-1) is invalid for string of length=6.", "KxString",
              "Insert() of KxString");
    EXPECT_KX(CatchKx([&] { s.Insert(nullptr, 0); }), "null pointer: pString", "KxString",
              "Insert() of KxString");
    EXPECT_EQ(s, ">abcd<");
}

TEST(KxStringEdit, RemoveAndTruncate) {
    KxString s("abcd");
    // Remove takes a start and a count: removing 2 from position 1 of "abcd" leaves "ad".
    s.Remove(1, 2);
    EXPECT_EQ(s, "ad");
    // A zero count at the end position is allowed and changes nothing.
    s.Remove(2, 0);
    s.Remove(0, 2);
    EXPECT_TRUE(s.IsEmpty());

    KxString t("abcd");
    const char* path = "Remove() of KxString";
    // Position 3 plus 2 characters runs past length 4, so the call raises; negative positions and
    // counts raise as well, and t keeps its text.
    EXPECT_KX(CatchKx([&] { t.Remove(3, 2); }),
              "Cannot remove 2 characters starting at position 3 from string of length 4.",
              "KxString", path);
    EXPECT_KX(CatchKx([&] { t.Remove(-1, 1); }),
              "Cannot remove 1 characters starting at position -1 from string of length 4.",
              "KxString", path);
    EXPECT_KX(CatchKx([&] { t.Remove(1, -1); }),
              "Cannot remove -1 characters starting at position 1 from string of length 4.",
              "KxString", path);
    EXPECT_EQ(t, "abcd");

    // Truncating to the current length is allowed; only a length above it raises.
    t.Truncate(4);
    t.Truncate(1);
    EXPECT_EQ(t, "a");
    EXPECT_KX(CatchKx([&] { t.Truncate(2); }),
              "ulLength (value=2) must not be greater than string length (value=1).", "KxString",
              "Truncate() of KxString");
    t.Clear();
    EXPECT_TRUE(t.IsEmpty());
}

TEST(KxStringEdit, CharAccess) {
    KxString s("abc");
    EXPECT_EQ(s.GetCharAt(2), 'c');
    s.SetCharAt(0, 'X');
    EXPECT_EQ(s, "Xbc");
    // Writing a zero character ends the C string there, so the length drops from 3 to 1 and index
    // 1 is out of range afterwards.
    s.SetCharAt(1, '\0');
    EXPECT_EQ(s, "X");
    EXPECT_KX(CatchKx([&] { s.GetCharAt(1); }), "index (value=1) is out of range, [0, 0]",
              "KxString", "GetCharAt of KxString");
    EXPECT_KX(CatchKx([&] { s.SetCharAt(-1, 'y'); }), "index (value=-1) is out of range, [0, 0]",
              "KxString", "SetCharAt() of KxString");
    KxString empty;
    EXPECT_KX(CatchKx([&] { empty.GetCharAt(0); }), "index (value=0) is out of range, [0, -1]",
              "KxString", "GetCharAt of KxString");
}

TEST(KxStringEdit, GetSubstring) {
    KxString s("abcdef");
    // A length of -1 takes everything from the start to the end.
    EXPECT_EQ(s.GetSubstring(2, -1), "cdef");
    EXPECT_EQ(s.GetSubstring(1, 3), "bcd");
    // The start may equal the length when the count is 0, which gives an empty result.
    EXPECT_TRUE(s.GetSubstring(6, 0).IsEmpty());
    EXPECT_EQ(s.GetSubstring(0, 6), "abcdef");
    // Giving only a start takes the rest of the text, here from a 100-character string.
    EXPECT_EQ(KxString(Repeat('z', 100).c_str()).GetSubstring(1).GetLength(), 99);
    EXPECT_KX(CatchKx([&] { s.GetSubstring(7, 0); }),
              "lStart (value=7) must not be greater than GetLength (value=6)", "KxString",
              "GetSubstring() of KxString");
    // 2 + 5 runs past length 6, so the count check raises.
    EXPECT_KX(CatchKx([&] { s.GetSubstring(2, 5); }),
              "Substring length (value=5) must be less than or equal to GetLength (value=6) minus "
              "lStart (value=2).",
              "KxString", "GetSubstring() of KxString");
    // A negative start is reported by the buffer's offset check rather than by GetSubstring's own
    // checks; the range [0, 63] is that of the 64-byte buffer, not of the text.
    EXPECT_KX(CatchKx([&] { s.GetSubstring(-1, 1); }), "index (value=-1) is out of range [0, 63]",
              "KxResizableChunk",
              "AsPtrAtOffset<char>() of KxResizableChunk\r\nGetSubstring() of KxString");
}

// ---- KxString: searching -----------------------------------------------------------------------

TEST(KxStringSearch, Find) {
    // Each row gives the text, the pattern, the start position, whether to find the last match,
    // and the expected position or -1.
    struct Case {
        const char* text;
        const char* what;
        int32_t start;
        bool last;
        int32_t found;
    } cases[] = {
        {"aaa", "a", 0, true, 2},   {"aaa", "a", 0, false, 0},   {"aaaa", "aa", 0, true, 2},
        {"abcabc", "bc", 2, false, 4}, {"abcabc", "bc", 5, false, -1}, {"aaa", "x", 0, true, -1},
        {"abc", "", 1, false, 1},   {"abc", "", 0, true, 3},     {"abc", "c", 3, false, -1},
    };
    // Searching for the last match returns its starting position, 2 for "aa" in "aaaa". An empty
    // pattern matches at the start position, or at the length 3 when searching for the last. A
    // start equal to the length is allowed and finds nothing.
    for (const Case& t : cases)
        EXPECT_EQ(KxString(t.text).Find(t.what, t.start, t.last), t.found)
            << t.text << " / " << t.what << " from " << t.start;
    KxString s("a.b.c");
    // The char and KxString overloads behave like the text form; the last '.' in "a.b.c" is at 3.
    EXPECT_EQ(s.Find('.', 0, true), 3);
    EXPECT_EQ(s.Find(KxString("b.c")), 2);
    KxString aaa("aaa");
    // A start of 4 is past the end of a 3-character string and raises, unlike the start of 3 in
    // the table.
    EXPECT_KX(CatchKx([&] { aaa.Find("a", 4, false); }),
              "lStart (value=4) is past end of string (length=3)", "KxString",
              "Find() of KxString");
    EXPECT_KX(CatchKx([&] { aaa.Find(static_cast<const char*>(nullptr)); }),
              "null pointer: sString", "KxString", "Find() of KxString");
}

TEST(KxStringSearch, Replace) {
    // The search resumes after each inserted replacement, so matches never overlap: "aaa" with
    // "aa" replaced by "b" gives "ba".
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        bool all;
        const char* result;
    } cases[] = {
        {"abab", "ab", "xab", true, "xabxab"}, // replaced text is not searched again
        {"abab", "ab", "x", false, "xab"},
        {"aaa", "aa", "b", true, "ba"},
        {"abc", "z", "y", true, "abc"},
        {"abc", "abc", "", true, ""},
        {"a-b-c", "-", "--", true, "a--b--c"},
    };
    for (const Case& t : cases) {
        KxString s(t.text);
        s.Replace(t.from, t.to, t.all);
        EXPECT_EQ(s, t.result) << t.text;
    }
    KxString s("abc");
    const char* path = "Replace() of KxString";
    EXPECT_KX(CatchKx([&] { s.Replace(nullptr, "x", true); }), "null pointer: sOriginal",
              "KxString", path);
    EXPECT_KX(CatchKx([&] { s.Replace("a", nullptr, true); }), "null pointer: sReplace",
              "KxString", path);
    // An empty search text is rejected, because an empty pattern matches at every position, as the
    // Find cases show.
    EXPECT_KX(CatchKx([&] { s.Replace("", "x", true); }), "sOriginal must not be empty",
              "KxString", path);
    EXPECT_EQ(s, "abc");
}

TEST(KxStringSearch, BeginsAndEndsWith) {
    KxString s("record.txd");
    EXPECT_TRUE(s.BeginsWith("rec"));
    // Every string begins with the empty string, and the comparison is case-sensitive.
    EXPECT_TRUE(s.BeginsWith(""));
    EXPECT_FALSE(s.BeginsWith("Rec"));
    EXPECT_FALSE(KxString("ab").BeginsWith("abc"));
    EXPECT_TRUE(s.EndsWith(".txd"));
    EXPECT_TRUE(s.EndsWith('d'));
    EXPECT_FALSE(s.EndsWith("record.txd!"));
    // An empty string ends with no character.
    EXPECT_FALSE(KxString().EndsWith('d'));
    EXPECT_KX(CatchKx([&] { s.BeginsWith(nullptr); }), "null pointer: sString", "KxString",
              "BeginsWith() of KxString");
    EXPECT_KX(CatchKx([&] { s.EndsWith(static_cast<const char*>(nullptr)); }),
              "null pointer: sString", "KxString", "EndsWith() of KxString");
}

// ---- KxString: case, blanks, comparison --------------------------------------------------------

TEST(KxStringText, CaseMappingTouchesAsciiLettersOnly) {
    // Only a-z and A-Z change; the byte above 127 passes through both mappings unchanged.
    KxString s("Ab1-\xc4z");
    s.ToUppercase();
    EXPECT_EQ(s, "AB1-\xc4Z");
    s.ToLowercase();
    EXPECT_EQ(s, "ab1-\xc4z");
}

TEST(KxStringText, DeblankVariants) {
    // lead and trail start as copies of both, so each variant strips the same input.
    KxString both(" \tab \r\n"), lead(both), trail(both);
    both.Deblank();
    lead.DeblankLeading();
    trail.DeblankTrailing();
    EXPECT_EQ(both, "ab");
    EXPECT_EQ(lead, "ab \r\n");
    EXPECT_EQ(trail, " \tab");
}

TEST(KxStringText, ComparisonsAreBytewise) {
    KxString a("abc"), b("abd"), high("\xe9");
    EXPECT_TRUE(a == KxString("abc"));
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE(a != "abd");
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a >= a);
    EXPECT_TRUE(a < high); // bytes above 127 sort after ASCII
    EXPECT_FALSE(a == "ABC");
    EXPECT_TRUE(KxString("") == static_cast<const char*>(nullptr)); // null reads as empty
}

// ---- KxString: printf --------------------------------------------------------------------------

TEST(KxStringPrintf, ReplacesContentAndGrowsToFit) {
    KxString s("previous");
    // printf replaces the contents rather than appending, and short output keeps the 64-byte
    // buffer.
    s.printf("%s=%d", "n", 42);
    EXPECT_EQ(s, "n=42");
    EXPECT_EQ(s.GetCapacity(), 64);
    s.printf("%s", Repeat('w', 200).c_str());
    EXPECT_EQ(s.GetLength(), 200);
    EXPECT_EQ(s.GetCapacity(), 224); // ((201 + 1) / 32 + 1) * 32
    s.printf("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(KxStringPrintf, ArgumentsMayComeFromTheStringItself) {
    KxString s(Repeat('q', 50).c_str());
    // Both arguments point into the buffer that printf replaces; the result shows they were
    // formatted from the original 50 characters.
    s.printf("%s|%s", s.GetCString(), s.GetCString());
    EXPECT_EQ(std::string(s), Repeat('q', 50) + "|" + Repeat('q', 50));
}

TEST(KxStringPrintf, FormattingFailureLeavesTheString) {
    // The error below depends on the "C" locale, under which the test expects vsnprintf to fail to
    // convert this wide character with %ls.
    ASSERT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
    KxString s("kept");
    const wchar_t wide[] = {0x4e2d, 0};
    // The error passes from vprintf up through printf, and s keeps "kept".
    EXPECT_KX(CatchKx([&] { s.printf("%ls", wide); }),
              "error encountered in call to 'vsnprintf' with format string, \"%ls\".", "KxString",
              "vprintf() of KxString\r\nprintf() of KxString");
    EXPECT_EQ(s, "kept");
}

// ---- KxString: stored form ---------------------------------------------------------------------

TEST(KxStringStream, WritesCountedStringAndReadsItBack) {
    KxMemoryStream stream;
    // Write stores a 4-byte count that includes the terminator, then the characters and the
    // terminator: "abc" takes 4 + 4 bytes and the empty string 4 + 1.
    KxString("abc").Write(stream);
    KxString().Write(stream);
    ASSERT_EQ(stream.GetSize(), 8u + 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), 8),
              std::string("\x04\0\0\0abc\0", 8));
    stream.Rewind();
    KxString a("old"), b("old");
    // Read replaces the old contents; the stored empty string reads back as empty.
    a.Read(stream);
    b.Read(stream);
    EXPECT_EQ(a, "abc");
    EXPECT_TRUE(b.IsEmpty());
    // At position 13 the stream is exhausted, so reading the count fails and a keeps "abc".
    EXPECT_KX(CatchKx([&] { a.Read(stream); }),
              "Unexpected end of stream \"memory stream\": 4 bytes required at position 13, 0 "
              "available",
              "KxMemoryStream",
              "Read() of KxMemoryStream\r\nReadInt() of KxInputStreamInterface\r\n"
              "ReadCString() of KxInputStreamInterface\r\nRead() of KxString");
    EXPECT_EQ(a, "abc");
}
