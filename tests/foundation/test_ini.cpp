/*
 * Exercises KxIniFile, KxIniSection and KxIniLine end to end: reading sections and typed values
 * from files on disk, the normalised form that Write produces, and what each failure reports.
 * Every IniTest works in its own temporary directory through Make. Caught and Failure turn a
 * thrown KxException into texts that are compared exactly. IniWriteFailure tests check that a
 * failed Write leaves the file byte for byte as it was, with no other file beside it. The
 * size-limit test runs this executable again in a child shell to provoke a write error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kxini.h"
#include "kxio.h"
#include "kxplatform_path.h"
#include "kxplatform_process.h"
#include "platform/platform_fixture.h"

namespace fs = std::filesystem;

namespace {

// A new directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    // Up to 100 random names are tried. create_directory returns false when the name already
    // exists, so a clash moves on to the next name, and only 100 clashes in a row throw.
    TempDir() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path candidate = fs::temp_directory_path() / ("kxini-" + std::to_string(random()));
            if (fs::create_directory(candidate)) {
                path_ = candidate.string();
                return;
            }
        }
        throw std::runtime_error("no temporary directory");
    }
    // Owner permissions are restored first because some tests make the directory or the file
    // read-only, which could stop remove_all. The error_code overloads keep the destructor from
    // throwing.
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Joins with '/', which is how tests build paths inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Lists bare file names; tests compare the list with {"test.ini"} to prove that no temporary
    // file was left.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

// Binary mode writes \r\n and lone \r bytes exactly as given, which the end-of-line tests rely on.
void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << contents;
}

// A file that cannot be opened reads as the empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs f, which must throw a KxException, and returns a copy of it.
KxException Caught(const std::function<void()>& f) {
    try {
        f();
    } catch (KxException& e) {
        return e;
    }
    // Reached only when f returned normally. The placeholder lets the caller's comparisons run and
    // fail.
    ADD_FAILURE() << "no KxException was thrown";
    return KxException("(none)", "(none)");
}

// The message and the call path of what f throws, in one text for exact comparison.
std::string Failure(const std::function<void()>& f) {
    // A missing file, for example, gives its message, then " | ", then "SetName() of KxIniFile"
    // and "Constructor() of KxIniFile" joined by CRLF, innermost first.
    KxException e = Caught(f);
    return std::string(e.GetErrorMessage()) + " | " + e.GetCallpath();
}

class IniTest : public ::testing::Test {
protected:
    // Writes the contents under the fixture's directory and returns the full path; reusing a name
    // overwrites the earlier file.
    std::string Make(const std::string& contents, const std::string& name = "test.ini") {
        std::string path = dir / name;
        WriteFile(path, contents);
        return path;
    }

    TempDir dir;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(IniTest, ValuesAreStrippedUnquotedAndConverted) {
    // Expected conversions: the unquoted value loses its outer blanks, "0x1F" reads as 31, "YES"
    // reads as true, and the quotes are removed while the blanks inside them stay. Bare is the
    // fifth line, so FindKey gives index 4.
    KxIniFile ini(Make("[Main]\r\nTitle = My File \r\nCount=0x1F\r\nFlag= YES\r\n"
                       "Padded = \"  word  \"  \r\nBare\r\n").c_str());
    KxIniSection* main = ini.GetSection("Main");
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->GetString("Title", "x"), "My File");
    EXPECT_EQ(main->GetInt("Count", 0), 31);
    EXPECT_TRUE(main->GetBool("Flag", false));
    EXPECT_STREQ(main->GetString("Padded", ""), "  word  ");
    // A line without "=" is a key with an empty value, not a missing key.
    EXPECT_EQ(main->FindKey("Bare"), 4);
    EXPECT_STREQ(main->GetString("Bare", "default"), "");
    EXPECT_STREQ(main->GetString("Missing", "default"), "default");
}

TEST_F(IniTest, KeysAndSectionNamesIgnoreCase) {
    KxIniFile ini(Make("[FileInfo]\nName=Drugs\nname=second\n[Fields]\nF1=A\n").c_str());
    EXPECT_EQ(ini.GetNumSections(), 2);
    // Lookup ignores case and brackets, while GetName returns the name as read, brackets included.
    KxIniSection* info = ini.GetSection("FILEINFO");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetName(), "[FileInfo]");
    // Keys need not be unique: the first one wins.
    EXPECT_STREQ(info->GetString("NAME", ""), "Drugs");
    // Finding an existing section must not add one; an unknown name, by contrast, creates a
    // section in NewSectionsAreWrittenOnlyWithLines.
    EXPECT_EQ(ini.GetNumSections(), 2);
}

TEST_F(IniTest, GetSectionIndexForms) {
    // The sections are Header 0, FileInfo 1 and FileInfo2 2. Without the third argument the whole
    // name must match, with or without brackets, so "File" gives -1. With it true, the text only
    // has to match the start of a name, and the second argument is the index to start from: from
    // 2, "File" finds FileInfo2; from 3, nothing is left.
    KxIniFile ini(Make("[Header]\n[FileInfo]\nA=1\n[FileInfo2]\nB=2\n").c_str());
    EXPECT_EQ(ini.GetSectionIndex("FILEINFO"), 1);
    EXPECT_EQ(ini.GetSectionIndex("[fileinfo]"), 1);
    EXPECT_EQ(ini.GetSectionIndex("File"), -1);
    EXPECT_EQ(ini.GetSectionIndex("File", 0, true), 1);
    EXPECT_EQ(ini.GetSectionIndex("[File", 0, true), 1);
    EXPECT_EQ(ini.GetSectionIndex("[FileInfo]", 0, true), 1);
    EXPECT_EQ(ini.GetSectionIndex("File", 2, true), 2);
    EXPECT_EQ(ini.GetSectionIndex("File", 3, true), -1);
    EXPECT_EQ(ini.GetSectionIndex(nullptr), -1);
}

TEST_F(IniTest, CommentsAreKeptWithTheLineThatFollows) {
    // The comment text after ';' keeps its blanks. A comment after the last line is filed under
    // index GetNumLines(), here 1.
    KxIniFile ini(Make("[S]\r\n;  note\r\nKey=1\r\n; last\r\n").c_str());
    KxIniSection* s = ini.GetSection("S");
    ASSERT_EQ(s->GetNumLines(), 1);
    ASSERT_EQ(s->GetComments(0).size(), 1u);
    EXPECT_STREQ(s->GetComments(0)[0], "  note");
    ASSERT_EQ(s->GetComments(1).size(), 1u);
    EXPECT_STREQ(s->GetComments(1)[0], " last");
}

TEST_F(IniTest, TextBeforeTheFirstHeaderIsIgnoredAndNotWrittenBack) {
    // The written output shows the layout: the header and the lines, each ending in CRLF, and a
    // blank line closing the section.
    std::string path = Make("stray=1\r\n; stray comment\r\n[S]\r\nKey=1\r\n");
    KxIniFile ini(path.c_str());
    ASSERT_EQ(ini.GetNumSections(), 1);
    EXPECT_EQ(ini.GetSection("S")->GetNumLines(), 1);
    ini.Write();
    EXPECT_EQ(ReadFile(path), "[S]\r\nKey=1\r\n\r\n");
}

TEST_F(IniTest, SectionEndsAtAnyLineBeginningWithABracket) {
    // "[broken" is not a valid header, yet it ends A. It and L=2 belong to no section, so only A
    // and B are counted.
    KxIniFile ini(Make("[A]\nK=1\n[broken\nL=2\n[B]\nM=3\n").c_str());
    EXPECT_EQ(ini.GetNumSections(), 2);
    EXPECT_EQ(ini.GetSection("A")->GetNumLines(), 1);
    EXPECT_EQ(ini.GetSection("B")->GetNumLines(), 1);
}

TEST_F(IniTest, LazySectionsAreReadFromTheFileAsItIsThen) {
    std::string path = Make("[A]\r\nK=old\r\n[B]\r\nL=1\r\n");
    // With false, each section's lines are read on first request, so GetSection reflects the file
    // at that moment.
    KxIniFile ini(path.c_str(), false);
    ASSERT_EQ(ini.GetNumSections(), 2);
    // Rewritten in place: the object holds the same file open.
    WriteFile(path, "[A]\r\nK=new\r\n[B]\r\nL=2\r\n");
    EXPECT_STREQ(ini.GetSection("A")->GetString("K", ""), "new");
    EXPECT_EQ(ini.GetSection(1)->GetInt("L", 0), 2);
}

TEST_F(IniTest, MissingFile) {
    std::string path = dir / "missing.ini";
    // Without the create flag, a missing file throws KxFileException and no file is made. The
    // three calls check the type, the texts and the source separately.
    EXPECT_THROW(KxIniFile ini(path.c_str()), KxFileException);
    KxException e = Caught([&] { KxIniFile ini(path.c_str()); });
    EXPECT_EQ(Failure([&] { KxIniFile ini(path.c_str()); }),
              "\"" + path +
                  "\" does not exist. | SetName() of KxIniFile\r\nConstructor() of KxIniFile");
    EXPECT_STREQ(e.GetSource(), "KxIniFile");
    EXPECT_FALSE(fs::exists(path));

    // With the third argument true, an empty file is created instead, giving zero sections.
    KxIniFile created(path.c_str(), true, true);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(created.GetNumSections(), 0);
}

TEST_F(IniTest, RelativeNameIsResolvedToAFullPath) {
    Make("[A]\nK=1\n");
    fs::path old = fs::current_path();
    // The constructor turns the relative name into a full path using the current directory, so
    // GetFileName still names the file after the old directory is restored.
    fs::current_path(dir.path());
    KxIniFile ini("test.ini");
    fs::current_path(old);
    EXPECT_EQ(std::string(ini.GetFileName()), dir / "test.ini");
}

TEST(KxIniFileNoFile, FailuresWithoutAFile) {
    // A default-constructed file has nothing to read from, so each operation that needs a read
    // fails with its own message.
    KxIniFile ini;
    EXPECT_EQ(Failure([&] { ini.SeekToNextSection(); }),
              "Cannot find section without a file | SeekToNextSection() of KxIniFile");
    KxIniSection* s = ini.AddSection("A");
    // Marking the section unloaded forces GetSection to attempt a read.
    s->SetLoaded(false);
    // int32_t{0} picks the index overload; a plain 0 could also convert to a null pointer for the
    // name overload.
    EXPECT_EQ(Failure([&] { ini.GetSection(int32_t{0}); }),
              "Cannot load section 0 without a file | GetSection(long lIndex) of KxIniFile");
    // With one section, the valid range is reported as 0 to 0.
    EXPECT_EQ(Failure([&] { ini.GetSection(int32_t{3}); }),
              "Index 3 out of range; array is from 0 to 0 | GetSection(long lIndex) of KxIniFile");
    // "a" clashes with "A" because names ignore case. The call path shows the name overload
    // handing off to AddSection with a section object.
    EXPECT_EQ(Failure([&] { ini.AddSection("a"); }),
              "Section already exists. | AddSection(KxIniSection *pSection) of KxIniFile\r\n"
              "AddSection(char *sSectionName) of KxIniFile");
    // An empty or null name finds nothing and creates no section.
    EXPECT_EQ(ini.GetSection(""), nullptr);
    EXPECT_EQ(ini.GetSection(static_cast<const char*>(nullptr)), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Values

TEST(KxIniSectionValues, GetInt) {
    // Accepted forms: an optional '-', decimal digits and surrounding blanks, or lowercase "0x"
    // with at most 8 hex digits, whose bit pattern is read as signed, so 0xFFFFFFFF gives -1.
    // Uppercase "0X", a ninth hex digit, a decimal above INT32_MAX, any stray character, or a
    // blank or empty value all yield the default 99.
    struct Case {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"-7", -7},           {"42", 42},          {" 42 ", 42},        {"0x1F", 31},
        {"0xff", 255},        {"0xFFFFFFFF", -1},  {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        // Not wholly a number: the default.
        {"12abc", 99},        {"1-2", 99},         {"-", 99},           {"--5", 99},
        {"0x", 99},           {"0x1G", 99},        {"0X1F", 99},        {"0x123456789", 99},
        {"2147483648", 99},   {"99999999999", 99}, {"", 99},            {"   ", 99},
    };
    for (const Case& c : cases) {
        KxIniSection s("S");
        s.AddLine("Count", c.value);
        // The key is looked up as "count" to show that lookups ignore case.
        EXPECT_EQ(s.GetInt("count", 99), c.expected) << "'" << c.value << "'";
    }
    KxIniSection s("S");
    EXPECT_EQ(s.GetInt("Count", 5), 5);
}

TEST(KxIniSectionValues, GetBool) {
    // "true", "yes" and "1", in any case and with blanks trimmed, read as true, and any other text
    // reads as false. Only an empty value falls back to the default, so both defaults are tried.
    struct Case {
        const char* value;
        bool whenDefaultFalse, whenDefaultTrue;
    } cases[] = {
        {"true", true, true}, {"YES", true, true}, {" yes ", true, true}, {"1", true, true},
        {"false", false, false}, {"no", false, false}, {"0", false, false}, {"2", false, false},
        {"", false, true},
    };
    for (const Case& c : cases) {
        KxIniSection s("S");
        s.AddLine("Flag", c.value);
        EXPECT_EQ(s.GetBool("FLAG", false), c.whenDefaultFalse) << "'" << c.value << "'";
        EXPECT_EQ(s.GetBool("FLAG", true), c.whenDefaultTrue) << "'" << c.value << "'";
    }
}

TEST(KxIniSectionValues, GetStringIntoABufferIsAlwaysTerminated) {
    KxIniSection s("S");
    s.AddLine("K", "abcdef");
    // Filling the buffer with 'x' makes a missing terminator visible: with length 4, only "abc"
    // and the terminator fit.
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ(s.GetString("K", "", buffer, 4), "abc");
    EXPECT_STREQ(s.GetString("missing", "dflt", buffer, 8), "dflt");
}

TEST(KxIniSectionValues, SetStringReplacesAppendsAndRemoves) {
    KxIniSection s("S");
    s.AddLine("A", "1");
    s.AddComment("before B");
    s.AddLine("B", "2");
    s.AddLine("C", "3");

    // The key matches without regard to case, but the stored spelling "A" is kept.
    s.SetString("a", "new");
    EXPECT_STREQ(s.GetLine(0)->GetValue(), "new");
    EXPECT_STREQ(s.GetLine(0)->GetKey(), "A");

    // An unknown key is appended after the last line.
    s.SetString("D", "4");
    ASSERT_EQ(s.GetNumLines(), 4);
    EXPECT_STREQ(s.GetLine(3)->GetKey(), "D");

    // An empty value deletes the line, which moves C up to index 1.
    s.SetString("b", "");
    ASSERT_EQ(s.GetNumLines(), 3);
    EXPECT_EQ(s.FindKey("B"), -1);
    EXPECT_STREQ(s.GetLine(1)->GetKey(), "C");
    // The removed line's comment stays, before the line that took its place.
    ASSERT_EQ(s.GetComments(1).size(), 1u);
    EXPECT_STREQ(s.GetComments(1)[0], "before B");

    // None of these changes anything: removing a missing key, passing a null key, or passing a
    // null value.
    s.SetString("Missing", "");
    s.SetString(nullptr, "x");
    s.SetString("A", nullptr);
    EXPECT_EQ(s.GetNumLines(), 3);
    EXPECT_STREQ(s.GetString("A", ""), "new");

    // Numbers and booleans are stored as text, so -12 becomes "-12" and true becomes "true".
    s.SetInt("N", -12);
    s.SetBool("T", true);
    EXPECT_STREQ(s.GetString("N", ""), "-12");
    EXPECT_STREQ(s.GetString("T", ""), "true");
}

TEST(KxIniSectionValues, SetNameAddsBrackets) {
    // A default-constructed section has no name. SetName wraps a bare name in brackets, keeps an
    // already bracketed one, and ignores null.
    KxIniSection s;
    EXPECT_EQ(s.GetName(), nullptr);
    s.SetName("Main");
    EXPECT_STREQ(s.GetName(), "[Main]");
    s.SetName(nullptr);
    EXPECT_STREQ(s.GetName(), "[Main]");
    s.SetName("[Other]");
    EXPECT_STREQ(s.GetName(), "[Other]");
}

TEST(KxIniSectionValues, LinesSplitAsGiven) {
    // A line built from raw text trims its key but keeps the blanks of its value, and without '='
    // its value is null. SplitLine, by contrast, trims and unquotes.
    KxIniLine raw("  Key  =  value with blanks  ");
    EXPECT_STREQ(raw.GetKey(), "Key");
    EXPECT_STREQ(raw.GetValue(), "  value with blanks  ");
    KxIniLine noValue("Key only");
    EXPECT_EQ(noValue.GetValue(), nullptr);

    KxString key, value;
    // The text is cut at the first '=', so the second '=' stays inside the quotes and the value is
    // a=b. A lone quote is kept as it is.
    KxIniSection::SplitLine(" K = \"a=b\" ", key, value);
    EXPECT_STREQ(key, "K");
    EXPECT_STREQ(value, "a=b");
    KxIniSection::SplitLine("K=\"", key, value);
    EXPECT_STREQ(value, "\"");
}

TEST(KxIniSectionValues, CopiesAreIndependent) {
    KxIniSection s("S");
    s.AddLine("A", "1");
    // The copy holds its own lines and keeps the name.
    KxIniSection copy(s);
    copy.SetString("A", "2");
    EXPECT_STREQ(s.GetString("A", ""), "1");
    EXPECT_STREQ(copy.GetString("A", ""), "2");
    EXPECT_STREQ(copy.GetName(), "[S]");
}

TEST(KxIniSectionValues, BinaryStrings) {
    KxIniSection s("S");
    const unsigned char bytes[] = {0x01, 0xAB};
    // Bytes are stored as uppercase hex pairs: 0x01, 0xAB gives "01AB".
    s.SetBinaryString("Bin", bytes, 2);
    EXPECT_STREQ(s.GetString("Bin", ""), "01AB");

    char out[4];
    // Decoding fills the buffer and zeroes the rest: two bytes, then two zeros, in a buffer of 4.
    s.GetBinaryString("Bin", out, 4, '*');
    EXPECT_EQ(std::string(out, 4), std::string("\x01\xAB\0\0", 4));

    // An empty value: length - 1 fill bytes and a 0.
    s.GetBinaryString("Missing", out, 4, '*');
    EXPECT_EQ(std::string(out, 4), std::string("***\0", 4));

    // An odd last digit is dropped.
    s.SetString("Odd", "01A");
    // "01A" decodes to 0x01 alone, with the trailing 'A' dropped.
    s.GetBinaryString("Odd", out, 4, '*');
    EXPECT_EQ(std::string(out, 4), std::string("\x01\0\0\0", 4));

    s.SetString("Lower", "01ab");
    // Lowercase hex is refused, while SetBinaryString itself writes uppercase.
    EXPECT_EQ(Failure([&] { s.GetBinaryString("Lower", out, 4, 0); }),
              "Invalid binary string | GetBinaryString() of KxIniSection");
    EXPECT_STREQ(Caught([&] { s.GetBinaryString("Lower", out, 4, 0); }).GetSource(),
                 "KxIniSection");
    // A buffer of length 2 for two decoded bytes is refused as too small.
    EXPECT_EQ(Failure([&] { s.GetBinaryString("Bin", out, 2, 0); }),
              "sReturn string not big enough | GetBinaryString() of KxIniSection");

    // A length of 0 removes the key, as an empty SetString does.
    s.SetBinaryString("Bin", bytes, 0);
    EXPECT_EQ(s.FindKey("Bin"), -1);
}

TEST(KxIniSectionValues, NamelessSectionCannotBeWritten) {
    KxIniSection s;
    s.AddLine("A", "1");
    KxIO sink;
    // The missing name is reported even though sink is a default-constructed KxIO.
    EXPECT_EQ(Failure([&] { s.Write(sink); }),
              "Cannot write a section which does not have a name. | Write() of KxIniSection");
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(IniTest, CanonicalFileRoundTripsByteForByte) {
    // The canonical form: CRLF endings, key=value with no blanks, each comment on its own line
    // before the line it belongs to, an empty value written as "Empty=", a quoted value with its
    // quotes, and a blank line closing each section. It must survive both an eager load and a lazy
    // load written with Write(true). Each object is destroyed before the file is read back.
    const std::string canonical =
        "[FileInfo]\r\nName=Drugs\r\n; the count\r\n;\r\nCount=3\r\n; trailing\r\n\r\n"
        "[Fields]\r\nF1=A,10\r\nEmpty=\r\nQuoted=\"  word  \"\r\n\r\n";
    std::string path = Make(canonical);
    {
        KxIniFile ini(path.c_str());
        ini.Write();
    }
    EXPECT_EQ(ReadFile(path), canonical);
    {
        KxIniFile lazy(path.c_str(), false);
        lazy.Write(true);
    }
    EXPECT_EQ(ReadFile(path), canonical);
}

TEST_F(IniTest, WrittenFormIsNormalised) {
    // Normalising trims headers, keys and values, drops blank lines, writes a bare key as "X=" and
    // turns LF into CRLF. [Empty] has a comment but no lines, so it disappears together with the
    // comment, while ";c", read before [Empty], becomes A's trailing comment.
    std::string path = Make("  [A]  \n  Key =  1  \n\n\n;c\n[Empty]\n; only a comment\n[B]\nX\n");
    KxIniFile ini(path.c_str());
    ini.Write();
    EXPECT_EQ(ReadFile(path), "[A]\r\nKey=1\r\n;c\r\n\r\n[B]\r\nX=\r\n\r\n");
}

TEST_F(IniTest, ValuesThatWouldChangeWhenReadBackAreQuoted) {
    // An empty file has no sections; GetSection("S") creates S.
    std::string path = Make("");
    // Values with leading or trailing whitespace, or that begin and end with a quote, are wrapped
    // in quotes so that reading trims and unquotes them back to the original. An inner quote or a
    // lone '"' needs no wrapping. K3 gets an outer pair around a value that is already quoted.
    const char* values[] = {" lead", "trail ", "\ttab", "\"quoted\"", "in\"side", "\""};
    {
        KxIniFile ini(path.c_str());
        KxIniSection* s = ini.GetSection("S");
        for (size_t i = 0; i < std::size(values); ++i)
            s->SetString(kxtest::Numbered("K", static_cast<long>(i)).c_str(), values[i]);
        ini.Write();
    }
    EXPECT_EQ(ReadFile(path), "[S]\r\nK0=\" lead\"\r\nK1=\"trail \"\r\nK2=\"\ttab\"\r\n"
                              "K3=\"\"quoted\"\"\r\nK4=in\"side\r\nK5=\"\r\n\r\n");
    KxIniFile again(path.c_str());
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_STREQ(
            again.GetSection("S")->GetString(kxtest::Numbered("K", static_cast<long>(i)).c_str(),
                                             "?"),
            values[i]);
}

TEST_F(IniTest, NewSectionsAreWrittenOnlyWithLines) {
    std::string path = Make("[A]\r\nK=1\r\n\r\n");
    KxIniFile ini(path.c_str());
    // An unknown name creates an empty section, counted at once, but Write leaves out sections
    // that have no lines.
    KxIniSection* fresh = ini.GetSection("New");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ini.GetNumSections(), 2);
    ini.Write();
    EXPECT_EQ(ReadFile(path), "[A]\r\nK=1\r\n\r\n");

    ini.GetSection("New")->SetString("X", "y");
    // New lines go to the end of their section, and new sections follow the existing ones.
    ini.GetSection("A")->SetString("L", "2");
    ini.Write();
    EXPECT_EQ(ReadFile(path), "[A]\r\nK=1\r\nL=2\r\n\r\n[New]\r\nX=y\r\n\r\n");
}

TEST_F(IniTest, WriteKeepsSectionsNeverRead) {
    // The blanks around "[B]" show that sections never loaded are still written in normalised
    // form.
    std::string path = Make("[A]\nK=1\n  [B]  \nL=2\n[C]\nM=3\n");
    KxIniFile ini(path.c_str(), false);
    // A section counts as unmodified until a setter changes it, and a successful Write clears the
    // flag.
    EXPECT_FALSE(ini.GetSection("A")->GetModified());
    ini.GetSection("A")->SetString("K", "changed");
    EXPECT_TRUE(ini.GetSection("A")->GetModified());
    ini.Write(true);
    EXPECT_FALSE(ini.GetSection("A")->GetModified());
    EXPECT_EQ(ReadFile(path), "[A]\r\nK=changed\r\n\r\n[B]\r\nL=2\r\n\r\n[C]\r\nM=3\r\n\r\n");
    // Reopened: the object goes on reading the new file.
    EXPECT_STREQ(ini.GetSection("A")->GetString("K", ""), "changed");
}

TEST_F(IniTest, WriteKeepsPermissionsAndLeavesNoFilesBehind) {
    std::string path = Make("[A]\r\nK=1\r\n\r\n");
    // Write must keep this exact mode and leave only test.ini in the directory.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    KxIniFile ini(path.c_str());
    ini.GetSection("A")->SetString("K", "2");
    ini.Write();
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"test.ini"});
}

// Every failing write must leave the INI file as it was, no temporary file behind, and the
// object still working on the file.
class IniWriteFailure : public IniTest {
protected:
    void SetUp() override { path = Make(original); }

    void ExpectOriginalIntact() {
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"test.ini"});
    }

    // There are two sections, so tests can read B after a failure to show that the object still
    // works on the file.
    const std::string original = "[A]\r\nK=1\r\n\r\n[B]\r\nL=2\r\n\r\n";
    std::string path;
};

TEST_F(IniWriteFailure, SectionFailingHalfWay) {
    // The file is opened lazily, so B stays unread until after the failed Write. The nameless
    // section makes Write fail partway, and A stays marked modified because nothing was saved.
    KxIniFile ini(path.c_str(), false);
    ini.GetSection("A")->SetString("K", "changed");
    ini.AddSection(new KxIniSection())->AddLine("X", "1");
    EXPECT_EQ(Failure([&] { ini.Write(true); }),
              "Cannot write a section which does not have a name. | Write() of KxIniSection\r\n"
              "Write() of KxIniFile");
    ExpectOriginalIntact();
    EXPECT_TRUE(ini.GetSection("A")->GetModified());
    // Still open on the file: B has not been read yet.
    EXPECT_EQ(ini.GetSection("B")->GetInt("L", 0), 2);
}

TEST_F(IniWriteFailure, LineBreakInAValue) {
    // A bare CR, a CRLF, and an LF followed by text that would read as a header are each refused,
    // with the key and the section named. A fresh object for each value starts from the intact
    // file.
    for (const char* value : {"a\rb", "a\r\nb", "a\n[B]"}) {
        KxIniFile ini(path.c_str());
        ini.GetSection("A")->SetString("K", value);
        KxException e = Caught([&] { ini.Write(); });
        EXPECT_STREQ(e.GetErrorMessage(),
                     "Cannot write key \"K\" of section [A]: it holds a line break");
        ExpectOriginalIntact();
    }
}

TEST_F(IniWriteFailure, ReadOnlyFile) {
    // A read-only file makes Write fail with KxFileOpenFailedException. Write runs twice, once to
    // check the type and once to check the texts, and neither run may change the contents or the
    // mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    KxIniFile ini(path.c_str());
    ini.GetSection("A")->SetString("K", "changed");
    EXPECT_THROW(ini.Write(), KxFileOpenFailedException);
    KxException e = Caught([&] { ini.Write(); });
    EXPECT_EQ(std::string(e.GetErrorMessage()),
              "Error in opening file '" + path + "'.  Permission denied.");
    EXPECT_STREQ(e.GetCallpath(), "Write() of KxIniFile");
    ExpectOriginalIntact();
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

TEST_F(IniWriteFailure, UnwritableDirectory) {
    // Read and search permission without write lets the file be read but lets nothing be created
    // in the directory. If the probe file can still be made, permissions do not bind this user,
    // and the test is skipped.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        std::ofstream probe(dir / "probe");
        if (probe) {
            probe.close();
            fs::remove(dir / "probe");
            GTEST_SKIP() << "a privileged user writes into any directory";
        }
    }
    KxIniFile ini(path.c_str());
    ini.GetSection("A")->SetString("K", "changed");
    KxException e = Caught([&] { ini.Write(); });
    // Only the start of the message is compared.
    EXPECT_EQ(
        std::string(e.GetErrorMessage()).rfind("Could not get temporary file name -- WIN32 : ", 0),
        0u)
        << e.GetErrorMessage();
    fs::permissions(dir.path(), fs::perms::owner_all);
    ExpectOriginalIntact();
}

// A full disk, simulated by a file size limit in a child process (ulimit -f, with the signal
// it raises ignored, so that writes fail with an error as on a full disk).
TEST_F(IniWriteFailure, FileSizeLimitReached) {
    // Runs this executable again under /bin/sh. trap '' XFSZ ignores the file-size signal so that
    // oversized writes fail with an error, ulimit -f sets the limit (exit 3 if it cannot), and
    // exec runs only IniChild.DISABLED_WriteUnderSizeLimit with the INI path in KXINI_CHILD_FILE.
    // $0 and $1 are the executable and the path passed after the script.
    std::optional<std::string> self = kxplatform::ExecutablePath();
    ASSERT_TRUE(self);
    std::optional<int> code = kxplatform::RunProgram(
        "/bin/sh",
        {"-c",
         "trap '' XFSZ; ulimit -f 64 || exit 3; KXINI_CHILD_FILE=\"$1\" exec \"$0\" "
         "--gtest_filter=IniChild.DISABLED_WriteUnderSizeLimit --gtest_also_run_disabled_tests "
         ">/dev/null 2>&1",
         *self, path});
    ASSERT_TRUE(code);
    // Exit code 0 means the child's own expectations passed.
    EXPECT_EQ(*code, 0);
    std::string failure = ReadFile(dir / "result.txt");
    EXPECT_NE(failure.find("Write() of KxIniFile"), std::string::npos) << failure;
    // result.txt is removed first because ExpectOriginalIntact allows only test.ini in the
    // directory.
    fs::remove(dir / "result.txt");
    ExpectOriginalIntact();
}

// Run only by the test above, in a child process whose file size is limited.
TEST(IniChild, DISABLED_WriteUnderSizeLimit) {
    const char* file = std::getenv("KXINI_CHILD_FILE");
    // Without the variable, as in an ordinary run that includes disabled tests, there is nothing
    // to do.
    if (file == nullptr) GTEST_SKIP();
    std::string path = file;
    KxIniFile ini(path.c_str());
    // The value of 1 << 20 = 1,048,576 characters exceeds the 64-block limit set by the parent, so
    // Write must fail.
    ini.GetSection("A")->SetString("K", std::string(1 << 20, 'v').c_str());
    KxException e = Caught([&] { ini.Write(); });
    // The message and the call path go to result.txt beside the INI file, where the parent reads
    // them.
    std::ofstream(fs::path(path).parent_path() / "result.txt")
        << e.GetErrorMessage() << "\n" << e.GetCallpath();
    // The file is still usable after the failure.
    EXPECT_EQ(ini.GetSection("B")->GetInt("L", 0), 2);
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST_F(IniTest, LoneCarriageReturn) {
    // A CR not followed by LF fails the constructor, whether it sits mid-file or is the last byte.
    // The call path shows the constructor reaching ReadLine through LoadSectionNames and
    // LoadSection.
    std::string path = Make("[A]\r\nK=1\rX\r\n");
    EXPECT_EQ(Failure([&] { KxIniFile ini(path.c_str()); }),
              "Return character not followed by newline; unknown end of line type | "
              "ReadLine() of KxInputStreamInterface\r\nLoadSection() of KxIniSection\r\n"
              "LoadSectionNames() of KxIniFile\r\nConstructor() of KxIniFile");
    EXPECT_EQ(Failure([&] { KxIniFile ini(Make("[A]\r\nK=1\r").c_str()); }),
              "Return character not followed by newline; unknown end of line type | "
              "ReadLine() of KxInputStreamInterface\r\nLoadSection() of KxIniSection\r\n"
              "LoadSectionNames() of KxIniFile\r\nConstructor() of KxIniFile");
}

TEST_F(IniTest, FailedLazyLoadReleasesTheLock) {
    std::string path = Make("[A]\r\nK=1\r\n");
    KxIniFile ini(path.c_str(), false);
    // The file is corrupted after the names were read, so the error appears on the first
    // GetSection, through the index overload and LoadSection.
    WriteFile(path, "[A]\r\nK=1\rX\r\n");
    KxException e = Caught([&] { ini.GetSection("A"); });
    EXPECT_STREQ(e.GetCallpath(),
                 "ReadLine() of KxInputStreamInterface\r\nLoadSection() of KxIniSection\r\n"
                 "LoadSection() of KxIniFile\r\nGetSection(long lIndex) of KxIniFile\r\n"
                 "GetSection(char *sSectionName) of KxIniFile");
    // A second, shared handle getting the write lock shows that the failed load kept no lock.
    KxIO other(path.c_str(), kxIOOpenReadShared);
    EXPECT_TRUE(other.TryLock(WRITE, 0, 0));
    other.UnLock(WRITE, 0, 0);
    // Mended, the section loads on the next request.
    WriteFile(path, "[A]\r\nK=2\r\n");
    // The section stays unloaded after the failure, so the next request reads the mended text.
    EXPECT_EQ(ini.GetSection("A")->GetInt("K", 0), 2);
}

TEST_F(IniTest, BinaryGarbage) {
    // The fixed seed makes the 20 rounds of 4096 random bytes the same on every run. Each file
    // must either load, convert, write and reload without error, or fail only with the lone-CR
    // error and be left byte for byte unchanged.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(4096, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        if (round % 2 == 0) {
            // Without CR every byte sequence is valid text of some kind.
            for (char& c : bytes)
                if (c == '\r') c = '[';
        }
        std::string path = Make(bytes, "garbage" + std::to_string(round) + ".ini");
        try {
            KxIniFile ini(path.c_str());
            for (int32_t i = 0; i < ini.GetNumSections(); ++i) ini.GetSection(i)->GetInt("x", 0);
            ini.Write();
            KxIniFile again(path.c_str());
        } catch (KxException& e) {
            EXPECT_STREQ(e.GetErrorMessage(),
                         "Return character not followed by newline; unknown end of line type");
            EXPECT_EQ(ReadFile(path), bytes);
        }
    }
}

TEST_F(IniTest, TenMegabyteLine) {
    // 10 MiB, that is 10,485,760 bytes, serves both as text before the first header and as a
    // value. Neither may be cut short, and Write drops the leading text like any other text before
    // a header.
    const std::string big(10 * 1024 * 1024, 'v');
    std::string path = Make(big + "\r\n[A]\r\nK=" + big + "\r\nL=1\r\n");
    {
        KxIniFile ini(path.c_str());
        KxIniSection* a = ini.GetSection("A");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(strlen(a->GetString("K", "")), big.size());
        EXPECT_EQ(a->GetInt("L", 0), 1);
        ini.Write();
    }
    EXPECT_EQ(ReadFile(path), "[A]\r\nK=" + big + "\r\nL=1\r\n\r\n");
}

TEST_F(IniTest, EmptyFile) {
    // An empty file loads with no sections and no error.
    KxIniFile ini(Make("").c_str());
    EXPECT_EQ(ini.GetNumSections(), 0);
}
