/*
 * Exercises TXDFile end to end against small structure (.kxs) and text data (.txd) files written
 * into the fixture's directory. It covers how the structure file is found and parsed, and how
 * fields, mapped fields, user flags, passwords and damaged counts are handled. It then checks that
 * WriteStructure saves what was read, and how transactions, locks, sessions, the log file, Refresh
 * and DeleteFile behave. It ends with the engine's start-up and shutdown of its registries. Each
 * test writes its files first through WriteSet or Write and only then opens, since Open reads the
 * structure at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/enginefixture.h"
#include "kxengineexceptions.h"
#include "kxfield.h"
#include "kxfile.h"
#include "kxfilesession.h"
#include "kxini.h"
#include "txdfile.h"

namespace {

using kxtest::Lines;

// Two alpha fields in lines of 10 characters.
const std::string kFields = Lines({"[Field1]", "FieldName=Code", "Type=A", "Length=4",
                                   "ByteOffset=0", "[Field2]", "FieldName=Name", "Type=A",
                                   "Length=6", "ByteOffset=4"});
// Two records of ten bytes each, ended by CR LF, matching RecordLength=10 from Info. In
// "CDDPcispla" bytes 0 to 3 are Code ("CDDP") and bytes 4 to 9 are Name ("cispla"); the second
// record's Code is "VP16".
const std::string kData = "CDDPcispla\r\nVP16etopos\r\n";

// Builds the [FileInfo] section with RecordLength=10 so the layout in kFields fits kData. Each
// extra line is appended with a CR LF ending, so callers pass bare "Key=Value" strings.
std::string Info(std::initializer_list<std::string> extra = {}) {
    std::string out = Lines({"[FileInfo]", "RecordLength=10"});
    for (const std::string& line : extra) out += line + "\r\n";
    return out;
}

class FileTest : public kxtest::EngineTest {
protected:
    std::string Data() const { return Path("set.txd"); }
    // Both files share the base name "set", which is how Open finds set.kxs beside set.txd without
    // an alternate path. The data defaults to the two-record kData.
    void WriteSet(const std::string& structure, const std::string& data = kData) const {
        Write("set.kxs", structure);
        Write("set.txd", data);
    }
    // The TXDFile lives only inside the lambda, so it is gone before the result is read. Callers
    // check either the message or thrown, which is false when the open succeeded.
    KxCaught OpenFails(const char* password = nullptr) {
        return CatchKx([&] {
            TXDFile file;
            file.Open(Data().c_str(), kxIORead, password);
        });
    }
};

// ---------------------------------------------------------------------------------------------
// Finding and reading the structure file

TEST_F(FileTest, DefaultKxsServesADataSetWithoutItsOwn) {
    // Only the data exists at first: with neither set.kxs nor default.kxs present, the open has to
    // fail.
    Write("set.txd", kData);
    KxCaught none = CatchKx<KxFileException>([&] {
        TXDFile file;
        file.Open(Data().c_str());
    });
    EXPECT_EQ(none.message, "Unable to open .KXS for " + Data());
    // The call path shows the failure comes from the structure-file lookup rather than from
    // reading the data.
    EXPECT_NE(none.callpath.find("GetIniFile() of KxFile"), std::string::npos) << none.callpath;

    // Once default.kxs exists, the same data set opens with its layout and title.
    Write("default.kxs", Info({"Title=Default layout"}) + kFields);
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_STREQ(file.GetTitle(), "Default layout");
    EXPECT_EQ(file.GetFieldCount(), 2);
}

TEST_F(FileTest, AnAlternateStructureFileMustExist) {
    WriteSet(Info() + kFields);
    std::string alternate = Path("other.kxs");
    // set.kxs exists, yet an alternate path that does not exist still fails instead of falling
    // back to it.
    KxCaught c = CatchKx<KxFileException>([&] {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead, nullptr, alternate.c_str());
    });
    EXPECT_EQ(c.message, "Alternate .KXS file \"" + alternate + "\" not found");
    Write("other.kxs", Info({"Title=Other"}) + kFields);
    TXDFile file;
    file.Open(Data().c_str(), kxIORead, nullptr, alternate.c_str());
    EXPECT_STREQ(file.GetTitle(), "Other");
}

TEST_F(FileTest, OpeningReadsTheFileInfoAndSelectsEveryRecord) {
    // Category3 is empty, so category reading stops there and Category4 is never reached, giving a
    // count of two.
    WriteSet(Info({"Information=About", "InputLayout=Layout", "InputLayoutNumber=7",
                   "PrimaryKeyFields=1", "Number of Relate Fields=2", "Relate Field0=Code",
                   "Relate Field1=Name", "Category1=Drugs", "Category2=Regimens", "Category3=",
                   "Category4=Never read"}) +
             kFields);
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_STREQ(file.GetTitle(), Data().c_str());  // no Title: the data file's name
    EXPECT_STREQ(file.GetInformation(), "About");
    EXPECT_STREQ(file.GetInputLayout(), "Layout");
    EXPECT_EQ(file.GetInputLayoutNumber(), 7);
    EXPECT_EQ(file.GetPrimaryKeyFieldCount(), 1);
    ASSERT_EQ(file.GetRelateFields().GetCount(), 2);
    EXPECT_STREQ(file.GetRelateFields()[1].GetCString(), "Name");
    ASSERT_EQ(file.GetCategoryCount(), 2);
    EXPECT_STREQ(file.GetCategory(1), "Regimens");
    // Category indexes are zero-based: with two categories, index 2 is past the end.
    EXPECT_EQ(CatchKx([&] { file.GetCategory(2); }).message,
              "Index 2 out of range; array is from 0 to 1");

    // Record numbers start at 1. After opening, the first record is current, and both the
    // selection and the system set hold both records.
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    EXPECT_EQ(file.GetSelection().GetCount(), 2);
    EXPECT_EQ(file.GetSystemSet().GetCount(), 2);
    EXPECT_EQ(file.GetSelectionPosition(), 1);
    EXPECT_EQ(file.GetSelectionCount(), 2);
    EXPECT_EQ(file.FieldGetInfo(1).GetOwnerFile(), &file);
    // Name lookup ignores case: "nAmE" finds field 1, and "code" finds the very same KxField
    // object as field 0.
    EXPECT_EQ(file.GetFieldNumber("nAmE"), 1);
    // uint16_t{0} selects the numeric overload; a plain literal 0 would also convert to a null
    // const char*.
    EXPECT_EQ(&file.FieldGetInfo("code"), &file.FieldGetInfo(uint16_t{0}));
    EXPECT_TRUE(CatchKx<KxFieldNotFoundException>([&] { file.GetFieldNumber("Dose"); }).thrown);
    EXPECT_EQ(CatchKx([&] { file.GetFieldNumber(nullptr); }).message,
              "Invalid parameter (null) in GetFieldNumber");
    EXPECT_EQ(CatchKx([&] { file.FieldGetInfo(static_cast<uint16_t>(2)); }).message,
              "Index 2 out of range; array is from 0 to 1");

    // Found by a scan over the primary key field.
    std::unique_ptr<TXDRec> key(file.GetNewRecord());
    // A key record holding only the primary key "VP16", the Code of the second record.
    key->PutAlpha(0, "VP16");
    // Looking up by key reports record 2 without moving the current record, as the next check
    // shows. GotoRecordByPrimaryKeys is the call that moves.
    EXPECT_EQ(file.GetRecordNumberByKey(*key), 2);
    EXPECT_EQ(file.GetCurrentRecordNumber(), 1);
    EXPECT_TRUE(file.GotoRecordByPrimaryKeys(*key));
    EXPECT_EQ(file.GetCurrentRecordNumber(), 2);

    // Close clears fields, file name and current record, so the object can be opened again.
    file.Close();
    EXPECT_EQ(file.GetFieldCount(), 0);
    EXPECT_STREQ(file.GetFileName(), "");
    EXPECT_EQ(file.GetCurrentRecord(), nullptr);
}

TEST_F(FileTest, FieldSectionsAreReadUntilTheFirstMissingOne) {
    // [Field3] is absent, so reading stops after [Field2] and [Field4] is never seen.
    WriteSet(Info() + kFields +
             Lines({"[Field4]", "FieldName=Lost", "Type=A", "Length=1", "ByteOffset=0"}));
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_EQ(file.GetFieldCount(), 2);
}

TEST_F(FileTest, AMappedFieldBorrowsItsTargetsDefinition) {
    // [Field3] gives only a name and a target, so it becomes field 2 with Code's type, length and
    // byte offset, and reads the same bytes.
    WriteSet(Info() + kFields + Lines({"[Field3]", "FieldName=Abbreviation", "MappedTo=Code"}));
    TXDFile file;
    file.Open(Data().c_str());
    const KxField& mapped = file.FieldGetInfo(2);
    EXPECT_STREQ(mapped.GetName(), "Abbreviation");
    EXPECT_EQ(mapped.GetFieldNumber(), 2);
    EXPECT_EQ(mapped.GetType(), 'A');
    EXPECT_EQ(mapped.GetLength(), 4);
    EXPECT_EQ(mapped.GetByteOffset(), 0);
    char text[8];
    EXPECT_STREQ(file.GetCurrentRecord()->GetAlpha(2, text, sizeof text, true), "CDDP");
    file.Close();

    // The target name is matched with case, unlike GetFieldNumber, so "code" is not found. The
    // message numbers fields from zero, so [Field3] is named Field2.
    WriteSet(Info() + kFields + Lines({"[Field3]", "FieldName=Abbreviation", "MappedTo=code"}));
    EXPECT_EQ(OpenFails().message, "Field2 is mapped to a non-existent field.");
}

// A mapped section has no layout of its own: a field mapped onto a mapped field, before or after
// it, takes the layout at the end of the chain.
TEST_F(FileTest, AFieldMappedOntoAMappedFieldTakesTheLayoutAtTheEndOfTheChain) {
    // [Field3] points forward to [Field4], which points to Code, and [Field5] points back to
    // [Field3]. Resolution must follow chains in either direction until it reaches a field with
    // its own layout.
    WriteSet(Info() + kFields +
             Lines({"[Field3]", "FieldName=Short", "MappedTo=Abbreviation", "[Field4]",
                    "FieldName=Abbreviation", "MappedTo=Code", "[Field5]", "FieldName=Shortest",
                    "MappedTo=Short"}));
    TXDFile file;
    file.Open(Data().c_str());
    char text[8];
    for (int32_t n : {2, 3, 4}) {
        const KxField& mapped = file.FieldGetInfo(n);
        EXPECT_EQ(mapped.GetFieldNumber(), n);
        EXPECT_EQ(mapped.GetType(), 'A') << n;
        EXPECT_EQ(mapped.GetLength(), 4) << n;
        EXPECT_STREQ(file.GetCurrentRecord()->GetAlpha(n, text, sizeof text, true), "CDDP") << n;
    }
    // Only the layout is borrowed; each mapped field keeps its own name.
    EXPECT_STREQ(file.FieldGetInfo(4).GetName(), "Shortest");
}

TEST_F(FileTest, UserFlagsTakeBitsInTurnUpToThirtyTwo) {
    // Each definition is a name, a quoted description and two numbers. Three are declared, but
    // Hidden matches an engine flag type, so only two become user flag types.
    WriteSet(Info({"UserFlagCount=3", "UserFlag1=Checked;\"Reviewed by a registrar\";1;1",
                   "UserFlag2=Hidden;\"an engine flag\";1;1",
                   "UserFlag3=Source;\"Where the text came from\";2;2"}) +
             kFields);
    TXDFile file;
    file.Open(Data().c_str());
    ASSERT_EQ(file.GetUserFlagTypes().size(), 2u);  // Hidden is the engine's own
    EXPECT_STREQ(file.GetUserFlagTypes()[0]->GetDescription(), "Reviewed by a registrar");
    EXPECT_EQ(file.GetUserFlagTypes()[0]->GetMask(), 1u);
    EXPECT_EQ(file.GetUserFlagTypes()[1]->GetMask(), 2u << 1);
    file.Close();

    struct Case {
        std::vector<std::string> flags;
        std::string message;
    };
    // A definition with five parts and one with three parts are both rejected. Three definitions
    // ending in 20 fail with "Too many unknown flags". A huge count reads UserFlag2 as empty and
    // fails there rather than going on two billion times.
    for (const Case& c :
         {Case{{"UserFlagCount=1", "UserFlag1=A;\"x\";1;1;5"},
               "Bad UserFlag string \"A;\"x\";1;1;5\""},
          Case{{"UserFlagCount=1", "UserFlag1=A;\"x\";1"}, "Bad UserFlag string \"A;\"x\";1\""},
          Case{{"UserFlagCount=3", "UserFlag1=A;\"a\";1;20", "UserFlag2=B;\"b\";1;20",
                "UserFlag3=C;\"c\";1;20"},
               "Too many unknown flags"},
          // A count far beyond the definitions stops at the first missing one.
          Case{{"UserFlagCount=2000000000"}, "Bad UserFlag string \"\""}}) {
        std::string info = Info();
        for (const std::string& line : c.flags) info += line + "\r\n";
        WriteSet(info + kFields);
        EXPECT_EQ(OpenFails().message, c.message) << c.flags[0];
    }
    // Two definitions ending in 20 still open, so the limit falls between two and three of them.
    WriteSet(Info({"UserFlagCount=2", "UserFlag1=A;\"a\";1;20", "UserFlag2=B;\"b\";1;20"}) +
             kFields);
    EXPECT_FALSE(OpenFails().thrown);
}

// "05E00F" is "abc" scrambled with the structure file's key, worked out by hand.
TEST_F(FileTest, AStoredPasswordOpensOnlyWithTheSamePassword) {
    // With a stored password, opening without one, with "abd" or with the shorter "ab" fails, and
    // only "abc" opens.
    WriteSet(Info({"Password=05E00F"}) + kFields);
    EXPECT_EQ(OpenFails().message, "Invalid password");
    EXPECT_EQ(OpenFails("abd").message, "Invalid password");
    KxCaught wrong = CatchKx<KxFileException>([&] {
        TXDFile file;
        file.Open(Data().c_str(), kxIORead, "ab");
    });
    EXPECT_TRUE(wrong.thrown);
    EXPECT_FALSE(OpenFails("abc").thrown);

    // The stored value must be upper-case hex in whole byte pairs. Lower-case digits, an odd
    // length and a non-hex letter are each refused even with the right password.
    for (const char* value : {"05e00f", "05E00", "05E0G0"}) {
        WriteSet(Info({std::string("Password=") + value}) + kFields);
        EXPECT_EQ(OpenFails("abc").message, "Invalid binary string") << value;
    }
    // An empty Password line means no password, so an open without one succeeds.
    WriteSet(Info({"Password="}) + kFields);
    EXPECT_FALSE(OpenFails().thrown);
    // A plain data set stays plain when a password is given anyway.
    TXDFile file;
    // The given password is not adopted by the plain data set: GetPassword stays empty and records
    // read as stored.
    file.Open(Data().c_str(), kxIORead, "abc");
    EXPECT_STREQ(file.GetPassword(), "");
    char text[8];
    EXPECT_STREQ(file.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true), "CDDP");
}

TEST_F(FileTest, ScramblingIsUndoneAndRefusesNullArguments) {
    // A fixed seed makes the random bytes the same on every run. Lengths 0 and 1 are only checked
    // for the round trip; a change is demanded from two bytes up.
    std::mt19937 random(7);
    for (int length : {0, 1, 2, 13, 14, 100, 1001}) {
        std::string original(static_cast<size_t>(length), '\0');
        for (char& c : original) c = static_cast<char>(random());
        std::string bytes = original;
        KxScramble(bytes.data(), length, "BrightCanopyx");
        if (length > 1) {
            EXPECT_NE(bytes, original);
        }
        KxUnscramble(bytes.data(), length, "BrightCanopyx");
        EXPECT_EQ(bytes, original) << length;
    }
    std::string abc = "abc";
    KxScramble(abc.data(), 3, kxStructurePasswordKey);
    EXPECT_EQ(abc, "\x05\xE0\x0F");
    // A null buffer, a null key and an empty key are all refused with the same message.
    EXPECT_EQ(CatchKx([&] { KxScramble(nullptr, 3, "key"); }).message, "Invalid (null) parameter");
    EXPECT_EQ(CatchKx([&] { KxUnscramble(abc.data(), 3, nullptr); }).message,
              "Invalid (null) parameter");
    EXPECT_EQ(CatchKx([&] { KxScramble(abc.data(), 3, ""); }).message, "Invalid (null) parameter");
}

TEST_F(FileTest, DamagedCountsFailClearly) {
    struct Case {
        std::string structure;
        std::string message;
    };
    // kxMaxFields + 1 sections, each with just a type: one more than the reader accepts.
    std::string manySections = Info();
    for (int n = 1; n <= KxFile::kxMaxFields + 1; ++n)
        manySections += "[Field" + std::to_string(n) + "]\r\nType=A\r\n";
    // Relate counts outside 0..65535 are refused instead of being narrowed to a 16-bit count, so
    // 2000000000 and -1 both give the range message.
    for (const Case& c :
         {Case{Info({"Number of Relate Fields=2000000000"}) + kFields,
               "Number of Relate Fields (value=2000000000) is out of range [0..65535]"},
          Case{Info({"Number of Relate Fields=-1"}) + kFields,
               "Number of Relate Fields (value=-1) is out of range [0..65535]"},
          Case{manySections, "Too many field sections (more than 32767)"}}) {
        WriteSet(c.structure);
        EXPECT_EQ(OpenFails().message, c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing the structure file

TEST_F(FileTest, WriteStructureKeepsWhatWasRead) {
    // The layout starts at column 1 and the data ends its only line with LF alone, so writing has
    // to renormalise both.
    WriteSet(Lines({"[FileInfo]", "Title=Drugs", "Information=Antineoplastic drugs",
                    "PrimaryKeyFields=1", "Number of Relate Fields=1", "Relate Field0=Code",
                    "Category1=Drugs", "UserFlagCount=1", "UserFlag1=Source;\"Origin\";3;2",
                    "RecordLength=10", "StartingCol=1", "Use CR=N", "Use LF=Y", "[Field1]",
                    "FieldName=Code", "Type=A", "Length=4", "ByteOffset=1", "Hidden=true",
                    "Source=2", "[Field2]", "FieldName=Name", "Type=A", "Length=6",
                    "ByteOffset=5", "[Field3]", "FieldName=Alias", "MappedTo=Name"}),
             "CDDPcispla\n");
    {
        TXDFile file;
        // Opened for reading and writing before the structure is rewritten. SetPassword takes the
        // old password (empty here) and then the new one.
        file.Open(Data().c_str(), kxIORead | kxIOWrite);
        // Only the structure is rewritten: the records stay as they are, which for the checks
        // below does not matter.
        file.SetPassword("", "abc");
        file.WriteStructure();
    }
    // The TXDFile has gone out of scope, so the rewritten set.kxs is read directly as an ini file.
    KxIniFile written(Path("set.kxs").c_str());
    KxIniSection& info = *written.GetSection("FileInfo");
    EXPECT_STREQ(info.GetString("FileName", ""), "set.txd");
    EXPECT_STREQ(info.GetString("Password", ""), "05E00F");
    EXPECT_STREQ(info.GetString("Relate Field0", ""), "Code");
    EXPECT_STREQ(info.GetString("UserFlag1", ""), "Source;\"Origin\";3;2");
    // Offsets are written relative to column 0: StartingCol becomes 0 and Field1's ByteOffset
    // moves from 1 to 0, just as Field2 later reads 4 instead of 5.
    EXPECT_STREQ(info.GetString("StartingCol", ""), "0");
    EXPECT_STREQ(info.GetString("Use CR", ""), "N");  // the data's line ends
    EXPECT_STREQ(info.GetString("Use LF", ""), "Y");
    EXPECT_STREQ(written.GetSection("Field1")->GetString("ByteOffset", ""), "0");
    // The mapped field is written with just two lines, not with the layout it borrows.
    EXPECT_EQ(written.GetSection("Field3")->GetNumLines(), 2);

    TXDFile file;
    // The new password is now required to open the set.
    file.Open(Data().c_str(), kxIORead, "abc");
    EXPECT_STREQ(file.GetTitle(), "Drugs");
    EXPECT_STREQ(file.GetInformation(), "Antineoplastic drugs");
    EXPECT_EQ(file.GetPrimaryKeyFieldCount(), 1);
    EXPECT_STREQ(file.GetRelateFields()[0].GetCString(), "Code");
    EXPECT_STREQ(file.GetCategory(0), "Drugs");
    EXPECT_EQ(file.GetUserFlagTypes()[0]->GetMask(), 3u);
    // Hidden=true comes back as the engine's kxHidden flag, and Source=2 as data-set flags of 2.
    EXPECT_EQ(file.FieldGetInfo(uint16_t{0}).GetFlags(), KxFlagType::kxHidden);
    EXPECT_EQ(file.FieldGetInfo(uint16_t{0}).GetDataSetFlags(), 2u);
    EXPECT_EQ(file.FieldGetInfo(2).GetByteOffset(), 4);
    EXPECT_EQ(file.GetNumberOfRecords(), 1);
    // Changing the password with a wrong old one is refused.
    EXPECT_EQ(CatchKx([&] { file.SetPassword("wrong", ""); }).message,
              "Invalid password modification attempted.");
}

// ---------------------------------------------------------------------------------------------
// Transactions, locks, log

TEST_F(FileTest, OneTransactionAtATime) {
    WriteSet(Info() + kFields);
    TXDFile file;
    file.Open(Data().c_str());
    EXPECT_EQ(CatchKx([&] { file.EndTransaction(nullptr); }).message, "No transaction in process.");
    // A writing transaction takes one exclusive lock, and only one transaction may be open at
    // once.
    KxTransaction* transaction = file.BeginTransaction(true);
    EXPECT_KX(CatchKx<KxTransactionException>([&] { file.BeginTransaction(true); }),
              "Transaction already in process.  Only one transaction allowed at a time.", "KxFile",
              "BeginTransaction() of KxFile");
    EXPECT_EQ(file.GetExclusiveLockCount(), 1);
    // Ending releases the lock; ending the same transaction a second time fails because none is in
    // process.
    file.EndTransaction(transaction);
    EXPECT_EQ(file.GetExclusiveLockCount(), 0);
    EXPECT_EQ(CatchKx([&] { file.EndTransaction(transaction); }).message,
              "No transaction in process.");

    // A shared lock refuses writing transactions until it is given back.
    file.Lock(kxFileSharedLock);
    EXPECT_EQ(CatchKx([&] { file.BeginTransaction(true); }).message,
              "File is under a shared lock; no writes are allowed.");
    KxTransaction* reading = file.BeginTransaction(false);
    file.EndTransaction(reading);
    EXPECT_TRUE(file.Unlock(kxFileSharedLock));
    EXPECT_EQ(file.GetSharedLockCount(), 0);
    file.EndTransaction(file.BeginTransaction(true));

    // Closing ends an open transaction and lets the lock go.
    file.BeginTransaction(true);
    file.Close();
    TXDFile other;
    other.Open(Data().c_str());
    EXPECT_TRUE(other.TryLock(kxFileExclusiveLock));
    EXPECT_TRUE(other.Unlock(kxFileExclusiveLock));
}

// A file whose transactions cannot begin, to see the session give the file back.
class RefusingFile : public TXDFile {
public:
    // Every call throws, so a session built on this file can never begin its transaction.
    KxTransaction* BeginTransaction(bool) override {
        throw KxTransactionException("Refused.", "RefusingFile");
    }
};

TEST_F(FileTest, ASessionEndsTheTransactionAndClosesOnEveryPath) {
    WriteSet(Info() + kFields);
    // Probes from a second handle. A lock it does get is released at once, so the probe leaves no
    // lock behind.
    auto lockIsFree = [&] {
        TXDFile other;
        other.Open(Data().c_str());
        bool free = other.TryLock(kxFileExclusiveLock);
        if (free) other.Unlock(kxFileExclusiveLock);
        return free;
    };

    TXDFile file;
    {
        // Constructing the session opens the file and begins a transaction, holding the lock until
        // Finish.
        KxFileSession session(file, Data().c_str());
        EXPECT_NE(file.GetTransaction(), nullptr);
        EXPECT_FALSE(lockIsFree());
        // Finish ends the transaction and closes the file; after it the lock is free and a second
        // Finish throws.
        session.Finish();
        EXPECT_EQ(file.GetCurrentRecord(), nullptr);
        EXPECT_TRUE(lockIsFree());
        EXPECT_KX(CatchKx<KxTransactionException>([&] { session.Finish(); }),
                  "No transaction in process.", "KxFileSession", "Finish() of KxFileSession");
    }

    // An exception leaving the scope: the destructor ends and closes.
    EXPECT_EQ(CatchKx([&] {
                  KxFileSession session(file, Data().c_str());
                  throw KxException("Reading failed.", "Reader");
              }).message,
              "Reading failed.");
    // After the throw, the destructor has ended the transaction and closed the file.
    EXPECT_EQ(file.GetTransaction(), nullptr);
    EXPECT_EQ(file.GetCurrentRecord(), nullptr);
    EXPECT_TRUE(lockIsFree());

    // A failed open or begin reports through the session and leaves the file closed.
    KxCaught direct = CatchKx([&] { TXDFile().Open(Path("none.txd").c_str()); });
    // The session rethrows the open failure with the same message and adds its own constructor as
    // the last entry of the call path.
    KxCaught viaSession =
        CatchKx([&] { KxFileSession session(file, Path("none.txd").c_str()); });
    EXPECT_EQ(viaSession.message, direct.message);
    EXPECT_EQ(viaSession.callpath.rfind("KxFileSession() of KxFileSession"),
              viaSession.callpath.size() - std::strlen("KxFileSession() of KxFileSession"));
    RefusingFile refusing;
    // When BeginTransaction throws, the session still closes the file it opened.
    EXPECT_EQ(CatchKx([&] { KxFileSession session(refusing, Data().c_str()); }).message,
              "Refused.");
    EXPECT_EQ(refusing.GetCurrentRecord(), nullptr);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(FileTest, TheLogFileBelongsToFilesOpenedForWriting) {
    WriteSet(Info() + kFields);
    TXDFile file;
    // A read-only open has no transaction log and creates no set.klg.
    file.Open(Data().c_str());
    EXPECT_EQ(CatchKx([&] { file.GetTransactionLog(); }).message,
              "No transaction log available; file is either not open or read-only.");
    EXPECT_FALSE(KxIOInterface::Exists(Path("set.klg").c_str()));
    // Reopening the same object for writing creates an empty set.klg beside the data.
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    EXPECT_STREQ(file.GetTransactionLog().GetFileName(), Path("set.klg").c_str());
    EXPECT_EQ(Read("set.klg"), "");
    file.Close();
    // An existing log keeps its contents across opening and closing.
    Write("set.klg", "kept");
    file.Open(Data().c_str(), kxIORead | kxIOWrite);
    file.Close();
    EXPECT_EQ(Read("set.klg"), "kept");
    // After Close, new transactions fail because no log can be written.
    EXPECT_EQ(CatchKx([&] { file.StartTransaction(); }).message,
              "New transactions require the ability to create a log file");
}

TEST_F(FileTest, RefreshCountsRecordsAnotherWriterAdded) {
    WriteSet(Info() + kFields);
    TXDFile reader;
    // The reader opens before the writer appends, and so still counts two records until it
    // refreshes.
    reader.Open(Data().c_str());
    {
        TXDFile writer;
        writer.Open(Data().c_str(), kxIORead | kxIOWrite);
        // The writer changes its current record in memory to Code "MTX" and appends it as record
        // 3. Leaving the scope closes the writer.
        writer.GetCurrentRecord()->PutAlpha(0, "MTX");
        writer.DataAppend(*writer.GetCurrentRecord());
    }
    EXPECT_EQ(reader.GetNumberOfRecords(), 2);
    // Refresh picks up the appended record and grows the selection to match.
    reader.Refresh();
    EXPECT_EQ(reader.GetNumberOfRecords(), 3);
    EXPECT_EQ(reader.GetSelection().GetSize(), 3);
    reader.GotoRecord(3);
    char text[8];
    EXPECT_STREQ(reader.GetCurrentRecord()->GetAlpha(0, text, sizeof text, true), "MTX");
}

TEST_F(FileTest, DeleteFileRemovesTheWholeFamily) {
    // With NumberOfFields=4, set.000 and set.003 count as the set's own while set.004 does not.
    WriteSet(Info({"NumberOfFields=4"}) + kFields);
    for (const char* name : {"set.kxb", "set.klg", "set.000", "set.003", "set.004", "keep.txd"})
        Write(name, "x");
    TXDFile file;
    // With false, true the data file and its companions go while set.kxs stays. The second call,
    // with true, false, removes it, and keep.txd, of another base name, survives both.
    file.DeleteFile(Data().c_str(), false, true);
    for (const char* gone : {"set.txd", "set.kxb", "set.klg", "set.000", "set.003"})
        EXPECT_FALSE(KxIOInterface::Exists(Path(gone).c_str())) << gone;
    EXPECT_TRUE(KxIOInterface::Exists(Path("set.004").c_str()));  // beyond NumberOfFields
    EXPECT_TRUE(KxIOInterface::Exists(Path("set.kxs").c_str()));
    file.DeleteFile(Data().c_str(), true, false);
    EXPECT_FALSE(KxIOInterface::Exists(Path("set.kxs").c_str()));
    EXPECT_TRUE(KxIOInterface::Exists(Path("keep.txd").c_str()));
}

// ---------------------------------------------------------------------------------------------
// The engine's registries

TEST_F(FileTest, StartupBuildsTheRegistriesAndShutdownReleasesThem) {
    // Start-up registers a single file type, found by an upper-case extension though its default
    // extension is lower-case.
    KxEngineStartup();
    ASSERT_EQ(KxFileTypeRegistry::GetFileTypes().size(), 1u);
    const KxFileType* text = KxFileTypeRegistry::FindByExtension(".TXD");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetDescription(), "Flat (column based) ASCII Text File");
    EXPECT_TRUE(text->GetFirstProperty());
    EXPECT_FALSE(text->GetSecondProperty());
    KxVector<const KxFieldType*> types;
    text->GetSupportedFieldTypes(types);
    std::string letters;
    for (const KxFieldType* type : types) letters += type->GetType();
    // The supported field types come back in this order, one letter each.
    EXPECT_EQ(letters, "AYBLDINS@TUW");
    std::unique_ptr<KxFile> file(text->NewFile());
    EXPECT_STREQ(file->GetDefaultExtension(), ".txd");

    KxEngineShutdown();
    // Shutting down twice is tolerated, and a later start-up rebuilds the field types, engine flag
    // types and file type registry.
    KxEngineShutdown();
    EXPECT_FALSE(KxEngineIsStarted());
    EXPECT_TRUE(KxFileTypeRegistry::GetFileTypes().empty());
    EXPECT_FALSE(KxFieldType::AreTypesInitialized());
    KxEngineStartup();
    EXPECT_TRUE(KxEngineIsStarted());
    EXPECT_TRUE(KxFieldType::AreTypesInitialized());
    EXPECT_NE(KxFlagType::FindEngineFlagType("Hidden"), nullptr);
    EXPECT_EQ(KxFileTypeRegistry::GetFileTypes().size(), 1u);
}

} // namespace
