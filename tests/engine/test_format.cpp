/*
 * Exercises value-label formats from single lines up to a data set. Format lines parse a value
 * string into ranges for a type code, and formats map a stored value to the label of the first
 * line that holds it, or a label back to a value. Dictionaries read formats from ini-style files
 * and keep loaded ones by name and type, and libraries search several dictionaries in a set order.
 * Fields and a TXD data set then show and read values through those formats and through number,
 * date and string filters. Helpers build one-line formats, formats from in-memory sections, name
 * lists and index searches through a field's format.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/enginefixture.h"
#include "foundation/kxcatch.h"
#include "kxengineexceptions.h"
#include "kxfield.h"
#include "kxfilter.h"
#include "kxformat.h"
#include "kxindex.h"
#include "kxini.h"
#include "kxio.h"
#include "txdfile.h"

namespace {

using kxtest::Lines;

// Adds nothing to EngineTest beyond giving these tests their own suite name.
class FormatTest : public kxtest::EngineTest {};

// The third argument true makes the value a text rather than a binary value of the type, and the
// fourth lets a leading blank pass, as the ValueStringsAndKinds checks on " 3" show.
bool Holds(const char* valueString, char type, const char* value, bool caseSensitive = true) {
    KxFormatLine line(valueString, "Label", type);
    return line.GetIsInFormatLine(value, type, true, true, caseSensitive);
}

// Keeps the order GetAllFormatNames gives, which DictionaryLookups shows is the order of the
// format sections in the file.
std::vector<std::string> Names(const KxFormatDict& dict) {
    KxVector<KxString> names;
    dict.GetAllFormatNames(names);
    return std::vector<std::string>(names.begin(), names.end());
}

// A format read from an in-memory section, as a dictionary reads one.
std::unique_ptr<KxFormat> FormatOf(const char* header, char type,
                                   std::initializer_list<const char*> lines,
                                   bool caseSensitive = true) {
    // The header must have the shape "[Format=Name]", since the name is cut out of it below.
    KxIniSection section(header);
    for (const char* line : lines) section.AddLine(line);
    // Read takes case sensitivity from a separate section keyed by the bare format name, so one is
    // built here.
    KxIniSection cases("[FormatCaseSensitivity]");
    KxString name(header);
    // Drops the eight characters of "[Format=" and then the closing bracket, so "[Format=Colour]"
    // becomes "Colour]" and then "Colour".
    name.Remove(0, 8);
    name.Truncate(static_cast<uint32_t>(name.GetLength() - 1));
    cases.SetBool(name, caseSensitive);
    auto format = std::make_unique<KxFormat>();
    format->Read(section, type, &cases, nullptr, nullptr);
    return format;
}

// Stage has no type entry, so it takes whatever type is asked for, and Code is absent from the
// case section, so it stays case-sensitive. Dose uses a half-open range, and Empty has a section
// but no lines.
const std::string kDictionary =
    Lines({"[DictionaryInfo]", "Owner=Registry team", "[FormatDataType]", "Dose=N", "Colour=A",
           "Code=A", "[FormatCaseSensitivity]", "Colour=false", "[Format=Stage]", "1-2=Early",
           "3-4=Late", "[Format=Colour]", "R=Red", "ABC=Alphabet", "[Format=Code]", "abc=Lower",
           "[Format=Dose]", "0-<1=Low", "1-10=High", "[Format=Empty]"});

// ---------------------------------------------------------------------------------------------
// Value strings and ranges

TEST_F(FormatTest, ValueStringsAndKinds) {
    // One value string under one type code, with texts and whether each should be held.
    struct Case {
        char type;
        const char* valueString;
        std::vector<std::pair<const char*, bool>> values;
    };
    // "<" beside the hyphen leaves that end out, so "0-<10" holds 0 but not 10. Quotes keep a
    // hyphen or comma inside one value. An empty value string holds the blank of the type:
    // -2147483648 for I, -1e30 for N and the empty text for A.
    const Case cases[] = {
        {'I',
         "1-5,9",
         {{"1", true}, {"3", true}, {"5", true}, {"9", true}, {"6", false}, {"0", false}}},
        {'I', "0<-<10", {{"1", true}, {"9", true}, {"0", false}, {"10", false}}},
        {'I', "0-<10", {{"0", true}, {"9", true}, {"10", false}}},
        {'I', "0<-10", {{"0", false}, {"10", true}}},
        {'I', "\"-5\"", {{"-5", true}, {"5", false}}},
        {'I', "", {{"-2147483648", true}, {"0", false}}},
        {'N', "", {{"-1e30", true}, {"0", false}}},
        {'N', "0.5-<1.5", {{"1.4999", true}, {"1.5", false}, {"0.5", true}}},
        {'U', "1-65535", {{"65535", true}, {"0", false}}},
        {'W', "3000000000-4000000000", {{"4000000000", true}, {"2999999999", false}}},
        {'S', "\"-32767\"", {{"-32767", true}}},
        {'A', "\"a,b\"", {{"a,b", true}, {"a", false}, {"b", false}}},
        {'A', "b-d,x", {{"c", true}, {"x", true}, {"e", false}, {"a", false}}},
        {'A', "", {{"", true}, {"x", false}}},
    };
    // The failure message names the type, the value string and the text so a failing row can be
    // found.
    for (const Case& c : cases)
        for (const auto& [value, held] : c.values)
            EXPECT_EQ(Holds(c.valueString, c.type, value), held)
                << c.type << " " << c.valueString << " " << value;

    // Binary values of the type, and texts with a leading blank.
    KxFormatLine line("1-5,9", "Low", 'I');
    // The comma splits "1-5,9" into two ranges, 1-5 and the single value 9.
    EXPECT_EQ(line.GetNumRanges(), 2);
    int32_t three = 3, six = 6;
    // With the third argument false the pointer is read as a binary value of the type, here an
    // int32_t for I.
    EXPECT_TRUE(line.GetIsInFormatLine(&three, 'I', false, true, true));
    EXPECT_FALSE(line.GetIsInFormatLine(&six, 'I', false, true, true));
    EXPECT_TRUE(line.GetIsInFormatLine(" 3", 'I', true, true, true));
    // The same text fails once the fourth argument disallows a leading blank.
    EXPECT_FALSE(line.GetIsInFormatLine(" 3", 'I', true, false, true));
    // A null value is reported as not held rather than raising.
    EXPECT_FALSE(line.GetIsInFormatLine(nullptr, 'I', false, true, true));
    // The value string in quotes is one value with its hyphen.
    EXPECT_EQ(KxFormatLine("\"1-5\"", "x", 'A').GetNumRanges(), 1);
}

TEST_F(FormatTest, BadValueStrings) {
    struct Case {
        char type;
        const char* valueString;
        const char* message;
    };
    // Thirty-three characters are more than a range of type A accepts.
    const std::string tooLong(33, 'x');
    // A hyphen with nothing on one side leaves a range with a missing end. An empty item between
    // commas is parsed as an empty number, and a value beyond the short range is rejected for S.
    const Case cases[] = {
        {'I', "-5", "Invalid range"},
        {'I', "5-", "Invalid range"},
        {'I', "1,-5", "Invalid range"},
        {'I', "1-x", "\"x\" is not a valid long"},
        {'I', "1,,2", "\"\" is not a valid long"},
        {'S', "40000", "\"40000\" does not fit in a short"},
        {'A', tooLong.c_str(), "Invalid format range"},
        {'X', "1", "Invalid character type"},
        {'D', "", "Invalid character type"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CatchKx([&] { KxFormatLine(c.valueString, "L", c.type); }).message, c.message)
            << c.valueString;
    // Beyond the message, the exception carries the class name and the call chain, innermost call
    // first, separated by CR LF.
    EXPECT_KX(CatchKx([] { KxFormatLine("-5", "L", 'I'); }), "Invalid range", "KxFormatLine",
              "CreateRange(char* sRange) of KxFormatLine\r\nSetAllRanges() of KxFormatLine\r\n"
              "SetValue() of KxFormatLine\r\nConstructor(char *sValue) of KxFormatLine");
    // A one-range line has only index 0.
    EXPECT_EQ(CatchKx([] { KxFormatLine("1", "L", 'I').GetRange(1); }).message,
              "Index 1 out of range; array is from 0 to 0");
}

// ---------------------------------------------------------------------------------------------
// Formats

TEST_F(FormatTest, FormatAndUnformat) {
    KxFormat stages;
    stages.AddLine("1-5", "Low");
    stages.AddLine("3-9", "Mid");
    stages.AddLine("\"-1\"", "Unknown");
    stages.AddLine("0", "None", 0);
    EXPECT_STREQ(stages.GetLine(0)->GetLabel(), "None");

    // The first line that holds the value gives the label.
    char buffer[KxFormatRange::kxAreaSize];
    // The buffer holds the binary value on entry and the label on return. Filling it with 'x'
    // first shows what Format leaves behind.
    auto format = [&](int32_t value, uint32_t length = sizeof buffer) {
        memset(buffer, 'x', sizeof buffer);
        memcpy(buffer, &value, sizeof value);
        return stages.Format(buffer, length, false, true);
    };
    // 4 lies in both 1-5 and 3-9, and the earlier line, Low at index 1, wins.
    EXPECT_EQ(format(4), 1);
    EXPECT_STREQ(buffer, "Low");
    // 7 lies only in 3-9, so Mid at index 2 is returned.
    EXPECT_EQ(format(7), 2);
    EXPECT_STREQ(buffer, "Mid");
    // The quoted "-1" line at index 3 holds -1.
    EXPECT_EQ(format(-1), 3);
    // A value no line holds leaves the buffer as it was.
    EXPECT_EQ(format(20), -1);
    // The int32_t written before the call is still in the first bytes after the -1 result.
    int32_t kept;
    memcpy(&kept, buffer, sizeof kept);
    EXPECT_EQ(kept, 20);
    // The label is cut to the buffer.
    EXPECT_EQ(format(4, 3), 1);
    EXPECT_STREQ(buffer, "Lo");
    EXPECT_KX(CatchKx([&] { stages.Format(nullptr, 8, false, true); }), "Null buffer", "KxFormat",
              "Format() of KxFormat");

    int32_t low = 0;
    // UnFormat writes the low end of the labelled line's range, so Mid (3-9) gives 3.
    EXPECT_TRUE(stages.UnFormat("Mid", &low));
    EXPECT_EQ(low, 3);
    EXPECT_TRUE(stages.UnFormat("Unknown", &low));
    EXPECT_EQ(low, -1);
    // Labels are compared with case here, and a failed lookup leaves the output at -1 from the
    // call before.
    EXPECT_FALSE(stages.UnFormat("mid", &low));
    EXPECT_EQ(low, -1);

    // Copies are independent.
    KxFormat copy(stages);
    stages.GetLine(1)->SetLabel("Changed");
    EXPECT_STREQ(copy.GetLine(1)->GetLabel(), "Low");
    copy = stages;
    EXPECT_STREQ(copy.GetLine(1)->GetLabel(), "Changed");
    // With four lines the message gives the allowed indexes as 0 to 3.
    EXPECT_EQ(CatchKx([&] { stages.AddLine("1", "x", 9); }).message,
              "Index 9 out of range; array is from 0 to 3");
}

TEST_F(FormatTest, CaseSensitivity) {
    for (bool caseSensitive : {true, false}) {
        auto colour = FormatOf("[Format=Colour]", 'A', {"ABC=Alphabet", "R=Red", "a-c=Range"},
                               caseSensitive);
        EXPECT_EQ(colour->GetName(), std::string("Colour"));
        EXPECT_EQ(colour->GetType(), 'A');
        char buffer[KxFormatRange::kxAreaSize] = "abc";
        // Case-sensitive, "abc" falls in the range a-c only after "ABC" fails to match.
        EXPECT_EQ(colour->Format(buffer, sizeof buffer, false, true), caseSensitive ? 2 : 0);
        char value[KxFormatRange::kxAreaSize] = "";
        // On success the value text of the matched line, "R", is written into the buffer.
        EXPECT_EQ(colour->UnFormat("red", value), !caseSensitive);
        EXPECT_STREQ(value, caseSensitive ? "" : "R");
        EXPECT_EQ(colour->GetIndexFromLabel("ALPHABET"), caseSensitive ? -1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Dictionaries

TEST_F(FormatTest, DictionaryLookups) {
    Write("codes.kxd", kDictionary);
    // The owner comes from the DictionaryInfo section.
    KxFormatDict dict(Path("codes.kxd").c_str());
    EXPECT_STREQ(dict.GetOwner(), "Registry team");
    EXPECT_EQ(dict.GetFileName(), Path("codes.kxd"));

    KxFormat* stage = dict.GetFormat("Stage", 'I');
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetNumLines(), 2);
    // Lookup ignores case in the name and returns the object already loaded.
    EXPECT_EQ(dict.GetFormat("STAGE"), stage);

    // The file's own type wins over the one asked for; asking again for the other type loads
    // it again, and what was handed out before stays usable.
    std::shared_ptr<KxFormat> dose = dict.GetSharedFormat("Dose", 'I');
    ASSERT_NE(dose, nullptr);
    EXPECT_EQ(dose->GetType(), 'N');
    KxFormat* again = dict.GetFormat("Dose", 'I');
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, dose.get());
    EXPECT_EQ(dict.GetNumLoadedFormats(), 2);
    char buffer[KxFormatRange::kxAreaSize];
    double half = 0.5;
    memcpy(buffer, &half, sizeof half);
    // 0.5 as a double falls in 0-<1, the first line, labelled Low.
    EXPECT_EQ(dose->Format(buffer, sizeof buffer, false, true), 0);
    EXPECT_STREQ(buffer, "Low");
    // The same type keeps the loaded one.
    EXPECT_EQ(dict.GetFormat("Dose", 'N'), again);

    // Case sensitivity by format.
    KxFormat* colour = dict.GetFormat("Colour");
    ASSERT_NE(colour, nullptr);
    EXPECT_FALSE(colour->GetCaseSensitive());
    EXPECT_EQ(colour->GetIndexFromLabel("alphabet"), 1);
    KxFormat* code = dict.GetFormat("Code");
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->GetCaseSensitive());
    char text[KxFormatRange::kxAreaSize] = "ABC";
    // Code is case-sensitive by default, so "ABC" does not match the "abc" line.
    EXPECT_EQ(code->Format(text, sizeof text, false, true), -1);

    // A format without lines or without a section is not found.
    EXPECT_EQ(dict.GetFormat("Empty"), nullptr);
    EXPECT_EQ(dict.GetFormat("Absent"), nullptr);
    // Only Stage, Dose, Colour and Code are kept. Empty and Absent left nothing loaded.
    EXPECT_EQ(dict.GetNumLoadedFormats(), 4);
    // Loaded formats are kept in byte order of their names.
    EXPECT_STREQ(dict.GetFormatName(0), "Code");
    EXPECT_STREQ(dict.GetFormatName(3), "Stage");
    EXPECT_EQ(CatchKx([&] { dict.UnloadFormat(4); }).message,
              "Index 4 out of range; array is from 0 to 3");

    // The name list covers every Format section in file order, Empty included, and needs no
    // loading.
    EXPECT_EQ(Names(dict), (std::vector<std::string>{"Stage", "Colour", "Code", "Dose", "Empty"}));
    // A file with a type section but no Format sections yields no names.
    Write("plain.kxd", Lines({"[FormatDataType]", "X=A"}));
    EXPECT_TRUE(Names(KxFormatDict(Path("plain.kxd").c_str())).empty());
    // A dictionary built without a file raises on listing names but just returns null on lookup.
    EXPECT_KX(CatchKx([] { Names(KxFormatDict()); }),
              "Cannot call GetAllFormatNames() on a dictionary without a file", "KxFormatDict",
              "GetAllFormatNames() of KxFormatDict");
    EXPECT_EQ(KxFormatDict().GetFormat("Stage"), nullptr);
}

TEST_F(FormatTest, LoadingAllFormatsFollowsTheFile) {
    Write("codes.kxd", kDictionary);
    KxFormatDict dict(Path("codes.kxd").c_str(), true, 'I');
    // Formats without lines are kept here, in name order.
    ASSERT_EQ(dict.GetNumLoadedFormats(), 5);
    EXPECT_STREQ(dict.GetFormatName(3), "Empty");
    KxFormat* colour = dict.GetFormat("Colour");
    EXPECT_EQ(colour->GetType(), 'A');

    Write("codes.kxd", Lines({"[FormatDataType]", "Colour=A", "[Format=Colour]", "G=Green",
                              "[Format=Grade]", "1=One"}));
    // With false, formats no longer in the file are dropped and new ones added, but Colour keeps
    // its loaded object and its two old lines.
    dict.LoadAllFormats(false);
    EXPECT_EQ(dict.GetNumLoadedFormats(), 2);
    EXPECT_EQ(dict.GetFormat("Colour"), colour);
    EXPECT_EQ(colour->GetNumLines(), 2);
    // With true, loaded formats are reread in place, so the same Colour pointer now has the single
    // Green line.
    dict.LoadAllFormats(true);
    EXPECT_EQ(colour->GetNumLines(), 1);
    EXPECT_STREQ(colour->GetLine(0)->GetLabel(), "Green");
    EXPECT_EQ(colour->GetType(), 'A');
    ASSERT_NE(dict.GetFormat("Grade"), nullptr);
}

TEST_F(FormatTest, LibrarySearchOrder) {
    Write("a.kxd", Lines({"[Format=Stage]", "1=From a", "[Format=OnlyA]", "1=A"}));
    Write("b.kxd", Lines({"[Format=Stage]", "1=From b"}));
    auto labelOf = [](KxFormat* format) {
        return format != nullptr ? std::string(format->GetLine(0)->GetLabel()) : "(none)";
    };

    // By default dictionaries are searched in the order they were added, so a.kxd wins for Stage.
    KxFormatLib earlierFirst;
    EXPECT_TRUE(earlierFirst.AddDictionary(Path("a.kxd").c_str()));
    EXPECT_TRUE(earlierFirst.AddDictionary(Path("b.kxd").c_str()));
    EXPECT_EQ(labelOf(earlierFirst.GetFormat("Stage")), "From a");
    EXPECT_EQ(labelOf(earlierFirst.GetFormat("OnlyA", 'I')), "A");

    // The false argument makes later dictionaries searched first.
    KxFormatLib laterFirst(nullptr, false);
    laterFirst.AddDictionary(Path("a.kxd").c_str());
    EXPECT_EQ(labelOf(laterFirst.GetFormat("Stage")), "From a");
    EXPECT_EQ(laterFirst.GetDictionary(0)->GetNumLoadedFormats(), 1);
    // The new dictionary comes first, so the earlier copy is unloaded.
    laterFirst.AddDictionary(Path("b.kxd").c_str());
    // Adding b.kxd ahead of a.kxd unloads a.kxd's copy of Stage so the lookup can move to b.kxd.
    EXPECT_EQ(laterFirst.GetDictionary(0)->GetNumLoadedFormats(), 0);
    EXPECT_EQ(labelOf(laterFirst.GetFormat("stage")), "From b");
    // OnlyA is not in b.kxd, so the search falls through to a.kxd.
    EXPECT_EQ(labelOf(laterFirst.GetFormat("OnlyA")), "A");

    // Adding a dictionary again replaces it; removing takes the exact path.
    laterFirst.AddDictionary(Path("a.kxd").c_str());
    // Re-adding a.kxd keeps two dictionaries, with a.kxd at index 1.
    EXPECT_EQ(laterFirst.GetNumDictionaries(), 2);
    EXPECT_EQ(laterFirst.GetDictionaryName(1), Path("a.kxd"));
    // A relative name does not match the stored full path, so nothing is removed.
    laterFirst.RemoveDictionary("a.kxd");
    EXPECT_EQ(laterFirst.GetNumDictionaries(), 2);
    laterFirst.RemoveDictionary(Path("a.kxd").c_str());
    EXPECT_EQ(laterFirst.GetNumDictionaries(), 1);
    // The error comes from the vector holding the dictionaries, with GetDictionary in the call
    // chain.
    EXPECT_KX(CatchKx([&] { laterFirst.GetDictionary(1); }),
              "Index 1 out of range; array is from 0 to 0", "KxVector",
              "GetDictionary() of KxFormatLib");

    // A missing dictionary finds nothing and its first lookup creates it empty.
    EXPECT_FALSE(laterFirst.AddDictionary(Path("new.kxd").c_str()));
    EXPECT_FALSE(KxIO::Exists(Path("new.kxd").c_str()));
    // Index 0 holds b.kxd here, since removing the missing dictionary would have left b.kxd to
    // find Stage. Only new.kxd is left to search.
    laterFirst.RemoveDictionary(0);
    EXPECT_EQ(laterFirst.GetFormat("Stage"), nullptr);
    // The first lookup created the missing dictionary as an empty file.
    EXPECT_TRUE(KxIO::Exists(Path("new.kxd").c_str()));
    EXPECT_EQ(Read("new.kxd"), "");
}

TEST_F(FormatTest, FieldsKeepTheirFormatsWhenLibrariesLetGo) {
    Write("codes.kxd", kDictionary);
    auto lib = std::make_unique<KxFormatLib>();
    lib->AddDictionary(Path("codes.kxd").c_str());
    KxField field;
    field.SetDefinition(0, 'I', 10, 0, -1);
    field.SetOwnerFile(nullptr, lib.get());
    // The field takes the format from the library set on it, with no filter.
    field.SetFormat(KxField::kxShowFormatted, "Stage", nullptr);
    KxFormat* stage = field.GetFormat();
    ASSERT_NE(stage, nullptr);

    // Another field asks for the name with another type, which unloads the first one's copy.
    KxField other;
    other.SetDefinition(1, 'N', 10, 0, -1);
    other.SetOwnerFile(nullptr, lib.get());
    other.SetFormat(KxField::kxShowFormatted, "Stage", nullptr);
    ASSERT_NE(other.GetFormat(), nullptr);
    EXPECT_NE(other.GetFormat(), stage);
    // Once the library is destroyed, each field still holds a usable format of its own type.
    lib.reset();

    EXPECT_EQ(field.GetFormat(), stage);
    int32_t value = 4;
    char buffer[KxFormatRange::kxAreaSize];
    memcpy(buffer, &value, sizeof value);
    EXPECT_EQ(stage->Format(buffer, sizeof buffer, false, true), 1);
    EXPECT_STREQ(buffer, "Late");
    EXPECT_EQ(other.GetFormat()->GetType(), 'N');
}

// ---------------------------------------------------------------------------------------------
// A data set whose fields show through formats and filters, one of them indexed

// The records whose Stage field holds what the text reads as through the field's format.
std::vector<int32_t> StageRecords(TXDFile& file, const char* sShown) {
    // A fresh record is used so the text is read into field 0 through the field's format before
    // the key is built from it.
    std::unique_ptr<KxFileRecord> record(file.GetNewRecord());
    record->PutField(0, sShown, 3);
    KxIndex& index = *file.GetIndex(0);
    std::unique_ptr<KxRecordKey> key(index.NewKey());
    key->Load(*record, 0);
    KxSet found(index.GetRecordCount());
    index.Search(*key, nullptr, found);
    std::vector<int32_t> records;
    // Record numbers start at 1, and GetNextInSet returns 0 when no more are set.
    for (int32_t r = found.GetNextInSet(0); r != 0; r = found.GetNextInSet(r)) records.push_back(r);
    return records;
}

TEST_F(FormatTest, DataSetShowsAndReadsValuesThroughItsFormatsAndFilters) {
    // Stage has no type entry and its empty value string labels blanks "Unknown". Grade is typed A
    // although its field is S.
    Write("stages.kxd", Lines({"[FormatDataType]", "Grade=A", "[Format=Stage]", "1-2=Early",
                               "3-4=Late", "=Unknown", "[Format=Grade]", "1=Low grade",
                               "2=High grade"}));
    KxFormatLib lib;
    lib.AddDictionary(Path("stages.kxd").c_str());
    const std::string data = Path("set.txd");
    {
        KxPointerVector<KxField> fields;
        // Fields are numbered in the order they are added, so Stage is 0 and Code is 4.
        auto add = [&](const char* name, char type, int16_t length, int16_t precision = 0) {
            auto* field = new KxField();
            field->SetName(name);
            field->SetDefinition(static_cast<uint16_t>(fields.GetCount()), type, length,
                                 precision, -1);
            fields.push_back(field);
            return field;
        };
        KxField* stage = add("Stage", 'I', 4);
        stage->SetFormat(KxField::kxShowFormatted, "Stage", nullptr);
        // One index on Stage makes it index 0 of the file, which StageRecords searches.
        stage->SetIndexCount(1);
        // A format of type A over a Short field.
        add("Grade", 'S', 3)->SetFormat(KxField::kxShowFormatted, "Grade", nullptr);
        auto* dose = new KxNumberFilter();
        dose->SetPrefix("$");
        dose->SetThousandSeparator(true);
        dose->SetRoundingPlace(0);
        dose->SetMissingString("none");
        add("Dose", 'N', 10, 2)->SetFormat(KxField::kxShowFiltered, nullptr, dose);
        auto* given = new KxDateFilter();
        given->SetFormat("%02d/%02m/%y");
        add("Given", 'D', 8)->SetFormat(KxField::kxShowFiltered, nullptr, given);
        auto* code = new KxStringFilter();
        code->SetPictureString("&&-##");
        add("Code", 'A', 8)->SetFormat(KxField::kxShowFiltered, nullptr, code);

        TXDFile maker;
        maker.PackFields(fields);
        maker.Create(data.c_str(), fields, 0, true);
        // The library is set before Open so the fields' format names can be resolved.
        maker.SetFormatLibrary(&lib);
        maker.Open(data.c_str(), kxIORead | kxIOWrite);
        KxTransaction* transaction = maker.BeginTransaction(true);
        KxFileRecord& record = *maker.GetCurrentRecord();
        record.Clear();
        // Only Stage is set, through its label, so record 1 stores 1.
        record.PutField(0, "Early", 3);
        maker.DataAppend(record);
        record.Clear();
        const char* shown[] = {"Late", "High grade", "$1,234.50", "05/03/2007", "AB-12"};
        for (uint16_t f = 0; f < 5; ++f) record.PutField(f, shown[f], 3);
        maker.DataAppend(record);
        record.Clear();
        // An all-blank record: its Stage matches the "Unknown" line.
        maker.DataAppend(record);
        EXPECT_EQ(StageRecords(maker, "Early"), (std::vector<int32_t>{1}));
        EXPECT_EQ(StageRecords(maker, "Late"), (std::vector<int32_t>{2}));
        // Deleting record 1 renumbers the rest, so Late becomes record 1 and the blank record 2.
        maker.DataDelete(1);
        EXPECT_EQ(StageRecords(maker, "Early"), std::vector<int32_t>{});
        EXPECT_EQ(StageRecords(maker, "Late"), (std::vector<int32_t>{1}));
        EXPECT_EQ(StageRecords(maker, "Unknown"), (std::vector<int32_t>{2}));
        maker.EndTransaction(transaction);
        maker.Close();
    }

    // The structure file declares the format and the filters with their settings.
    {
        // Creating the data set wrote a structure file beside it, whose field sections are read as
        // strings here.
        KxIniFile structure(Path("set.kxs").c_str());
        auto key = [&](const char* section, const char* name) {
            return std::string(structure.GetSection(section)->GetString(name, "(absent)"));
        };
        EXPECT_EQ(key("Field1", "Format"), "Stage");
        EXPECT_EQ(key("Field1", "FormatOption"), "1");
        EXPECT_EQ(key("Field1", "FilterType"), "(absent)");
        EXPECT_EQ(key("Field1", "Index"), "1");
        EXPECT_EQ(key("Field3", "FilterType"), "3");
        EXPECT_EQ(key("Field3", "KxFilter.RegistryIndex"), "KxNumberFilter");
        EXPECT_EQ(key("Field3", "Prefix"), "$");
        EXPECT_EQ(key("Field3", "Format"), "(absent)");
        EXPECT_EQ(key("Field4", "KxFilter.RegistryIndex"), "KxDateFilter");
        EXPECT_EQ(key("Field4", "Date Format String"), "%02d/%02m/%y");
        EXPECT_EQ(key("Field5", "Picture String Filter"), "&&-##");
    }

    TXDFile file;
    file.SetFormatLibrary(&lib);
    file.Open(data.c_str());
    // The index file written with the changes answers for the records as they are now.
    KxTransaction* transaction = file.BeginTransaction(true);
    // "3" is no label, so it is converted plainly and still finds the Late record.
    EXPECT_EQ(StageRecords(file, "3"), (std::vector<int32_t>{1}));
    EXPECT_EQ(StageRecords(file, "Unknown"), (std::vector<int32_t>{2}));
    file.EndTransaction(transaction);
    const char* classes[] = {nullptr, nullptr, "KxNumberFilter", "KxDateFilter", "KxStringFilter"};
    for (uint16_t f = 0; f < 5; ++f) {
        const KxField& field = file.FieldGetInfo(f);
        // As read back, formatted fields report option 1 and filtered ones option 2.
        EXPECT_EQ(field.GetFormatOption(), classes[f] == nullptr ? 1 : 2) << f;
        if (classes[f] != nullptr && field.GetFilter() != nullptr) {
            EXPECT_STREQ(field.GetFilter()->GetClassnameCString(), classes[f]);
        }
    }
    KxFileRecord* record = file.GetCurrentRecord();
    // With formatted false the raw stored text is returned instead of the format's or filter's.
    auto shown = [&](uint16_t f, bool formatted = true) {
        char buffer[64];
        record->GetField(f, buffer, sizeof buffer, formatted);
        return std::string(buffer);
    };
    EXPECT_EQ(shown(0), "Late");
    EXPECT_EQ(shown(1), "High grade");
    EXPECT_EQ(shown(2), "$1,234.50");
    EXPECT_EQ(shown(3), "05/03/2007");
    EXPECT_EQ(shown(4), "AB-12");
    EXPECT_EQ(shown(0, false), "3");
    EXPECT_EQ(shown(1, false), "2");
    EXPECT_EQ(shown(2, false), "1234.50");
    // The date filter read "05/03/2007" as day, month and year and stored 20070305.
    EXPECT_EQ(shown(3, false), "20070305");
    EXPECT_EQ(shown(4, false), "AB12");
    // Labels are cut to the destination; a number too wide for it is not cut into another one.
    char narrow[6];
    record->GetField(0, narrow, 3, true);
    EXPECT_STREQ(narrow, "La");
    record->GetField(2, narrow, sizeof narrow, true);
    // "$1,234.50" cannot fit in six bytes, so the number shows as asterisks instead of dropping
    // digits.
    EXPECT_STREQ(narrow, "*****");

    file.GotoRecord(2);
    // Record 2 is blank: Stage shows its blank label, Dose its missing string "none", and the
    // others nothing.
    EXPECT_EQ(shown(0), "Unknown");
    EXPECT_EQ(shown(1), "");
    EXPECT_EQ(shown(2), "none");
    EXPECT_EQ(shown(3), "");
    EXPECT_EQ(shown(4), "");

    // Display text goes back through the same format and filters; text that is no label is
    // converted plainly.
    record->PutField(0, "Early", 3);
    EXPECT_EQ(record->GetLong(0), 1);
    record->PutField(0, "4", 3);
    EXPECT_EQ(shown(0), "Late");
    // The label of the empty value string stores a blank.
    record->PutField(0, "Unknown", 3);
    EXPECT_TRUE(record->GetIsBlank(0));
    // The A-typed Grade label turns back into the short 1.
    record->PutField(1, "Low grade", 3);
    EXPECT_EQ(record->GetShort(1), 1);
    record->PutField(2, "$2,000.25", 3);
    EXPECT_DOUBLE_EQ(record->GetNumber(2), 2000.25);
    // The number filter's missing string also stores a blank.
    record->PutField(2, "none", 3);
    EXPECT_TRUE(record->GetIsBlank(2));
    record->PutField(3, "24/12/2008", 3);
    EXPECT_EQ(shown(3, false), "20081224");
    record->PutField(4, "CD-34", 3);
    EXPECT_EQ(shown(4, false), "CD34");

    // Text the format or filter did not produce fails and leaves the field as it was.
    EXPECT_EQ(CatchKx([&] { record->PutField(0, "Middle", 3); }).message,
              "\"Middle\" is not a valid long");
    // The picture "&&-##" needs its hyphen, so text without it is rejected.
    EXPECT_EQ(CatchKx([&] { record->PutField(4, "CD34", 3); }).message, "Unfilter Error");
    EXPECT_EQ(CatchKx([&] { record->PutField(3, "2008-12-24", 3); }).message,
              "String \"2008-12-24\" was not produced by filter \"%02d/%02m/%y\"");
    // Both failed puts left fields 3 and 4 holding their earlier values.
    EXPECT_EQ(shown(4, false), "CD34");
    EXPECT_EQ(shown(3), "24/12/2008");
    file.Close();
}

} // namespace
