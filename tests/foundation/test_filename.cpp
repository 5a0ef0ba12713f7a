/*
 * Checks how KxFileName splits a path into drive, directory, name and extension, under Windows
 * rules and under the native rules used when no rules are passed. Table cases pass each input
 * through the constructor and compare every part and the rebuilt full path. Other tests cover
 * setters that complete their part, SetLocation, absolute conversion, copies, and the exceptions
 * raised for null texts and malformed UNC names.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/kxcatch.h"
#include "kxfilename.h"
#include "platform/platform_fixture.h"

namespace {

// One table row: the input path and the four parts it should split into, with an empty string for
// an absent part.
struct Split {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
};

// The input path is streamed after each check so that a failing row names its path.
void ExpectParts(const KxFileName& f, const Split& s) {
    EXPECT_STREQ(f.GetDrive(), s.drive) << s.path;
    EXPECT_STREQ(f.GetDirectory(), s.directory) << s.path;
    EXPECT_STREQ(f.GetFileName(), s.name) << s.path;
    EXPECT_STREQ(f.GetExtension(), s.extension) << s.path;
}

// Passing this selects Windows splitting; a KxFileName built without rules splits in the native
// form, as the native cases expect.
const KxFileNameRules& Win = KxFileNameRules::Windows();

} // namespace

TEST(KxFileName, WindowsFormsSplitIntoDriveDirectoryNameAndExtension) {
    // Edge cases: a drive with no directory, a trailing separator that leaves an empty name, a dot
    // in the directory that is not an extension, only the last dot of "c.d.e" starting the
    // extension, and a name holding '|' that gets no extension.
    const Split cases[] = {
        {"C:\\data\\drug.txd", "C:", "\\data\\", "drug", ".txd"},
        {"C:\\data.old\\readme", "C:", "\\data.old\\", "readme", ""},
        {"\\\\srv\\share\\dir\\f.ini", "\\\\srv\\share", "\\dir\\", "f", ".ini"},
        {"\\\\srv\\share\\f", "\\\\srv\\share", "\\", "f", ""},
        {"C:drug.txd", "C:", "", "drug", ".txd"},
        {"drug.txd", "", "", "drug", ".txd"},
        {"\\data\\sets\\", "", "\\data\\sets\\", "", ""},
        {"  D:\\a b\\c.d.e  ", "D:", "\\a b\\", "c.d", ".e"},
        {"C:\\x\\a.b|c", "C:", "\\x\\", "a.b|c", ""},
        {"", "", "", "", ""},
    };
    for (const Split& s : cases) {
        KxFileName f(s.path, Win);
        ExpectParts(f, s);
        // The full path should equal the input with its outer spaces removed. For "  D:\a b\c.d.e
        // " the first erase drops two leading spaces and the second cuts after the last non-space.
        // For the empty input, find_last_not_of gives npos, npos + 1 wraps to 0, and the string
        // stays empty.
        std::string trimmed = s.path;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        EXPECT_EQ(f.GetFullPath(), trimmed);
    }
}

// SetExtension replaces only the extension, and the native call shows that a missing leading dot
// is added.
TEST(KxFileName, ChangingTheExtensionNamesTheCompanionFile) {
    KxFileName f("C:\\data\\drug.txd", Win);
    f.SetExtension(".kxs");
    EXPECT_STREQ(f.GetFullPath(), "C:\\data\\drug.kxs");
    EXPECT_STREQ(f.GetLocation(), "C:\\data\\");
    EXPECT_STREQ(f.GetNameWithExtension(), "drug.kxs");

    KxFileName native("/srv/tarvio/Data/DrugData.txd");
    native.SetExtension("kxb");
    EXPECT_STREQ(native.GetFullPath(), "/srv/tarvio/Data/DrugData.kxb");
}

TEST(KxFileName, SettersCompleteTheirPart) {
    // Constructing from a null pointer gives an empty name, while Set(nullptr) throws.
    KxFileName w(nullptr, Win);
    w.SetExtension("kxb");
    EXPECT_STREQ(w.GetExtension(), ".kxb");
    w.SetExtension(".kxs");
    EXPECT_STREQ(w.GetExtension(), ".kxs");
    w.SetDirectory("\\x");
    EXPECT_STREQ(w.GetDirectory(), "\\x\\");
    w.SetDirectory("\\y\\");
    EXPECT_STREQ(w.GetDirectory(), "\\y\\");
    w.SetDrive("D");
    EXPECT_STREQ(w.GetDrive(), "D:");
    w.SetDrive("E:");
    EXPECT_STREQ(w.GetDrive(), "E:");
    w.SetDrive("\\\\srv\\share");
    EXPECT_STREQ(w.GetDrive(), "\\\\srv\\share");
    w.SetFileName("f");
    EXPECT_STREQ(w.GetFullPath(), "\\\\srv\\share\\y\\f.kxs");
    w.SetExtension("");
    w.SetDirectory("");
    w.SetDrive("");
    EXPECT_STREQ(w.GetFullPath(), "f");

    KxFileName n;
    n.SetDirectory("/x");
    EXPECT_STREQ(n.GetDirectory(), "/x/");
}

// Each input lacks part of server-and-share: there is nothing after the share, or the server is
// empty, or the share is empty, or there is no share. The call path shows that the constructor
// reports through Set().
TEST(KxFileName, InvalidUncNamesAreRefused) {
    for (const char* path : {"\\\\srv\\share", "\\\\\\share\\dir\\f.ini", "\\\\srv\\\\dir\\f.ini",
                             "\\\\srv"}) {
        SCOPED_TRACE(path);
        EXPECT_KX(CatchKx([&] { KxFileName f(path, Win); }), "Invalid UNC name", "KxFileName",
                  "Set() of KxFileName\r\nConstructor of KxFileName");
    }
    KxFileName f(nullptr, Win);
    EXPECT_KX(CatchKx([&] { f.SetLocation("\\\\srv\\"); }), "Invalid UNC name", "KxFileName",
              "SetLocation() of KxFileName");
}

// Set and SetLocation report "Null pointer", while the single-part setters report "Null
// parameter".
TEST(KxFileName, NullTextsAreRefused) {
    KxFileName f;
    EXPECT_KX(CatchKx([&] { f.Set(nullptr); }), "Null pointer", "KxFileName",
              "Set() of KxFileName");
    EXPECT_KX(CatchKx([&] { f.SetLocation(nullptr); }), "Null pointer", "KxFileName",
              "SetLocation() of KxFileName");
    EXPECT_KX(CatchKx([&] { f.SetDrive(nullptr); }), "Null parameter", "KxFileName",
              "SetDrive() of KxFileName");
    EXPECT_KX(CatchKx([&] { f.SetDirectory(nullptr); }), "Null parameter", "KxFileName",
              "SetDirectory() of KxFileName");
    EXPECT_KX(CatchKx([&] { f.SetFileName(nullptr); }), "Null parameter", "KxFileName",
              "SetFileName() of KxFileName");
    EXPECT_KX(CatchKx([&] { f.SetExtension(nullptr); }), "Null parameter", "KxFileName",
              "SetExtension() of KxFileName");
}

TEST(KxFileName, NativeNamesHaveNoDriveAndAreAbsolute) {
    kxtest::TempDir dir;
    kxtest::CwdGuard cwd(dir.path());
    // Relative inputs should resolve against the temporary directory, which CwdGuard has made
    // current.
    const std::string here = dir.path() + "/";
    const std::string cases[][5] = {
        {"/data/drug.txd", "", "/data/", "drug", ".txd"},
        {"/data.old/readme", "", "/data.old/", "readme", ""},
        {"//data/./sets/../drug.txd", "", "/data/", "drug", ".txd"},
        {"/", "", "/", "", ""},
        {"drug.txd", "", here, "drug", ".txd"},
        {"  sub/../Data/History.txt ", "", here + "Data/", "History", ".txt"},
        {"Data/", "", here + "Data/", "", ""},
        {"C:\\data\\drug.txd", "", here, "C:\\data\\drug", ".txd"},
        {"", "", "", "", ""},
    };
    // Native rules collapse the doubled slash, resolve "." and "..", and treat a colon and
    // backslashes as ordinary name characters, so the drive is always expected to be empty.
    for (const auto& c : cases) {
        KxFileName f(c[0].c_str());
        ExpectParts(f, {c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str(), c[4].c_str()});
        EXPECT_EQ(f.GetFullPath(), c[2] + c[3] + c[4]);
    }
}

// SetLocation trims the text, takes a UNC or letter drive off its start and ends the directory
// with a separator. Native text such as "/srv/data" is kept as written, not resolved.
TEST(KxFileName, LocationIsSplitWithoutResolving) {
    KxFileName w("C:\\old\\f.ini", Win);
    w.SetLocation("  \\\\srv\\share\\new\\dir ");
    EXPECT_STREQ(w.GetDrive(), "\\\\srv\\share");
    EXPECT_STREQ(w.GetDirectory(), "\\new\\dir\\");
    EXPECT_STREQ(w.GetFullPath(), "\\\\srv\\share\\new\\dir\\f.ini");
    w.SetLocation("E:\\x");
    EXPECT_STREQ(w.GetLocation(), "E:\\x\\");

    KxFileName n("/old/f.ini");
    n.SetLocation(" /srv/data ");
    EXPECT_STREQ(n.GetFullPath(), "/srv/data/f.ini");
}

TEST(KxFileName, ConvertToAbsolutePathResolvesAgainstTheCurrentDirectory) {
    kxtest::TempDir dir;
    kxtest::CwdGuard cwd(dir.path());
    KxFileName f("/x/y.z");
    // A relative directory is stored as given, dots included, until ConvertToAbsolutePath resolves
    // "rel/./sub/.." against the current directory to <dir>/rel/.
    f.SetDirectory("rel/./sub/..");
    EXPECT_STREQ(f.GetFullPath(), "rel/./sub/../y.z");
    f.ConvertToAbsolutePath();
    EXPECT_EQ(std::string(f.GetFullPath()), dir.path() + "/rel/y.z");
    EXPECT_EQ(std::string(f.GetDirectory()), dir.path() + "/rel/");

    KxFileName empty;
    KxCaught c = CatchKx([&] { empty.ConvertToAbsolutePath(); });
    EXPECT_TRUE(c.thrown);
    // rfind at position 0 compares only the start of the message, up to "--".
    EXPECT_EQ(c.message.rfind("Could not convert \"\" into an absolute name -- ", 0), 0u)
        << c.message;
    EXPECT_EQ(c.callpath, "ConvertToAbsolutePath() of KxFileName");
}

TEST(KxFileName, CopiesAreIndependentAndKeepTheirRules) {
    KxFileName a("\\\\srv\\share\\dir\\f.ini", Win);
    // Changes to a after the copy must not reach b, and b, copied from a Windows name, still
    // completes "\other" with a backslash.
    KxFileName b(a);
    a.SetExtension(".bak");
    EXPECT_STREQ(b.GetFullPath(), "\\\\srv\\share\\dir\\f.ini");
    b.SetDirectory("\\other");
    EXPECT_STREQ(b.GetDirectory(), "\\other\\");

    KxFileName c("/n/m.k");
    // Assignment carries a's Windows rules into c, although c was built native, so the later Set
    // finds the drive "C:".
    c = a;
    EXPECT_STREQ(c.GetFullPath(), "\\\\srv\\share\\dir\\f.bak");
    c.Set("C:\\q\\r.s");
    EXPECT_STREQ(c.GetDrive(), "C:");
    c = c;
    EXPECT_STREQ(c.GetFullPath(), "C:\\q\\r.s");
}

TEST(KxFileName, IllegalCharacters) {
    // Every character of the first string should be illegal and none of the second, which includes
    // wildcards, space and tab. The check is static.
    for (char ch : std::string("\"/:<>\\|")) EXPECT_TRUE(KxFileName::IsIllegalCharacter(ch)) << ch;
    for (char ch : std::string("aZ09._- ~*?\t"))
        EXPECT_FALSE(KxFileName::IsIllegalCharacter(ch)) << ch;
}
