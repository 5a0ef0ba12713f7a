#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "searchfixture.h"
#include "tvdrugrecord.h"

namespace {

using tvtest::Drug;

class DrugRecordTest : public tvtest::SearchTest {
protected:
    // The descriptors of this process open on the file.
    static int OpenDescriptors(const std::string& path) {
        int count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target == std::filesystem::path(path)) ++count;
        }
        return count;
    }

    static std::map<TvDrugBox, std::string> Texts(const TvDrugRecord& record) {
        std::map<TvDrugBox, std::string> texts;
        for (int b = 0; b < kDrugBoxCount; ++b) {
            TvDrugBox box = static_cast<TvDrugBox>(b);
            texts[box] = record.GetText(box).GetCString();
        }
        return texts;
    }
};

TEST_F(DrugRecordTest, EachBoxShowsItsFieldAndTheRemarksBoxBothParts) {
    std::map<int, std::string> fields;
    for (int f = 0; f < kDrugFieldCount; ++f)
        fields[f] = "f" + std::to_string(f);
    std::string path = WriteDrugs({Drug(fields)});

    TvDrugRecord record;
    record.Load(path.c_str(), 2);
    EXPECT_EQ(Texts(record), (std::map<TvDrugBox, std::string>{
                                 {TvDrugBox::GenericName, "f5"},
                                 {TvDrugBox::BrandNames, "f9"},
                                 {TvDrugBox::Category, "f0"},
                                 {TvDrugBox::Subcategory, "f1"},
                                 {TvDrugBox::Abbreviations, "f8"},
                                 {TvDrugBox::NSCNumber, "f11\n"},
                                 {TvDrugBox::PrimarySites, "f12"},
                                 {TvDrugBox::ChemicalName, "f10"},
                                 {TvDrugBox::Remarks, "f14\nf15\n"},
                             }));
    EXPECT_TRUE(record.WasReached());
    for (int b = 0; b < kDrugBoxCount; ++b)
        EXPECT_TRUE(record.IsFilled(static_cast<TvDrugBox>(b)));
    EXPECT_EQ(OpenDescriptors(path), 0);
}

TEST_F(DrugRecordTest, EmptyMarkerNscNumbersAndRemarksAsTheBoxesShowThem) {
    struct Case {
        std::map<int, std::string> fields;
        const char* nsc;
        const char* remarks;
    };
    const Case cases[] = {
        {{{11, "12345; 67890"}, {14, "EMPTY"}, {15, "Second part"}},
         "12345\n67890\n",
         "Second part\n"},
        {{{11, "EMPTY"}, {14, "First part"}, {15, "Second part"}},
         "\n",
         "First part\nSecond part\n"},
        {{{11, ""}, {14, "Only the first"}, {15, "EMPTY"}}, "\n", "Only the first\n"},
        {{{11, "1;2;3"}, {14, "Line one\nline two"}}, "1\n2\n3\n", "Line one\nline two\n"},
        // Only the whole text is the marker.
        {{{11, "EMPTY; 5"}, {14, "EMPTY "}, {15, "empty"}}, "EMPTY\n5\n", "EMPTY \nempty\n"},
    };
    std::vector<tvtest::Row> drugs;
    for (const Case& c : cases) {
        std::map<int, std::string> fields = c.fields;
        fields[5] = "EMPTY";
        fields[9] = "Brand";
        drugs.push_back(Drug(fields));
    }
    std::string path = WriteDrugs(drugs);
    TvDrugRecord record;
    for (size_t i = 0; i < std::size(cases); ++i) {
        record.Load(path.c_str(), static_cast<int16_t>(i + 2));
        EXPECT_STREQ(record.GetText(TvDrugBox::NSCNumber), cases[i].nsc) << i;
        EXPECT_STREQ(record.GetText(TvDrugBox::Remarks), cases[i].remarks) << i;
        EXPECT_STREQ(record.GetText(TvDrugBox::GenericName), "") << i;
        EXPECT_STREQ(record.GetText(TvDrugBox::BrandNames), "Brand") << i;
    }
}

TEST_F(DrugRecordTest, ARecordOutsideTheDataFailsNamingTheRecordsThereAndClosesTheFile) {
    std::string path = WriteDrugs({Drug({{5, "ONE"}}), Drug({{5, "TWO"}})});
    TvDrugRecord record;
    record.Load(path.c_str(), 3);
    for (int16_t bad : {int16_t{1}, int16_t{0}, int16_t{-1}, int16_t{4}}) {
        try {
            record.Load(path.c_str(), bad);
            ADD_FAILURE() << bad << " loaded";
        } catch (const KxException& e) {
            EXPECT_EQ(std::string(e.GetErrorMessage()), path + " holds records 2 to 3; record " +
                                                            std::to_string(bad) +
                                                            " is not one of them.");
            EXPECT_TRUE(std::string(e.GetCallpath()).ends_with("Load() of TvDrugRecord"))
                << e.GetCallpath();
        }
        EXPECT_FALSE(record.WasReached()) << bad;
        EXPECT_FALSE(record.IsFilled(TvDrugBox::GenericName)) << bad;
        // What the last load read stays for a window that keeps showing it.
        EXPECT_STREQ(record.GetText(TvDrugBox::GenericName), "TWO") << bad;
        EXPECT_EQ(OpenDescriptors(path), 0) << bad;
    }
}

TEST_F(DrugRecordTest, ADamagedRecordFailsAndKeepsWhatWasReadBeforeTheFault) {
    // A line end damaged: the record cannot be reached.
    std::string path = WriteDrugs({Drug({{5, "ONE"}}), Drug({{5, "TWO"}}), Drug({{5, "THREE"}})});
    DamageLineEnd(path, 3);
    TvDrugRecord record;
    EXPECT_THROW(record.Load(path.c_str(), 3), KxException);
    EXPECT_FALSE(record.WasReached());
    EXPECT_EQ(OpenDescriptors(path), 0);
    record.Load(path.c_str(), 4);
    EXPECT_STREQ(record.GetText(TvDrugBox::GenericName), "THREE");

    // The primary sites' text refers to a blob the blob file lacks: the boxes of the fields read
    // before it are filled, the rest are not, and the remarks box is as far as it had come.
    std::string blobbed = WriteDrugs(
        {Drug(
            {{0, "Cat"}, {5, "NAME"}, {11, "1; 2"}, {12, std::string(200, 's')}, {14, "Remark"}})},
        "Blobbed");
    std::string bytes = kxtest::ReadFile(blobbed);
    size_t reference = bytes.find("1       sss");
    ASSERT_NE(reference, std::string::npos);
    bytes[reference] = '9';
    kxtest::WriteFile(blobbed, bytes);
    try {
        record.Load(blobbed.c_str(), 2);
        ADD_FAILURE() << "loaded";
    } catch (const KxException& e) {
        EXPECT_TRUE(std::string(e.GetCallpath()).ends_with("Load() of TvDrugRecord"))
            << e.GetCallpath();
    }
    EXPECT_TRUE(record.WasReached());
    EXPECT_STREQ(record.GetText(TvDrugBox::Category), "Cat");
    EXPECT_STREQ(record.GetText(TvDrugBox::GenericName), "NAME");
    EXPECT_STREQ(record.GetText(TvDrugBox::NSCNumber), "1\n2\n");
    for (int b = 0; b < kDrugBoxCount; ++b) {
        TvDrugBox box = static_cast<TvDrugBox>(b);
        EXPECT_EQ(record.IsFilled(box), box != TvDrugBox::PrimarySites) << b;
    }
    EXPECT_STREQ(record.GetText(TvDrugBox::Remarks), "");
    EXPECT_EQ(OpenDescriptors(blobbed), 0);
}

TEST(DrugFieldTable, SearchAndBoxesFollowTheTable) {
    int shown = 0;
    for (const TvDrugField& field : kDrugFields) {
        if (field.box != TvDrugBox::None) ++shown;
        // Every field a box shows is searched; the name fields are searched.
        EXPECT_TRUE(field.searched || (field.box == TvDrugBox::None && !field.nameField))
            << field.number;
        EXPECT_EQ(TvDrugBoxOfField(field.number), field.box);
        EXPECT_EQ(IsDrugNameField(field.number), field.nameField);
    }
    // Nine boxes, the remarks box showing two fields.
    EXPECT_EQ(shown, kDrugBoxCount + 1);
    EXPECT_EQ(TvDrugBoxOfField(-1), TvDrugBox::None);
    EXPECT_EQ(TvDrugBoxOfField(kDrugColumnCount), TvDrugBox::None);
    EXPECT_FALSE(IsDrugNameField(kDrugColumnCount));
    for (const TvDrugBoxInfo& box : kDrugBoxes)
        EXPECT_EQ(std::string(box.printLabel).size(), 16u);
}

} // namespace
