// The drug record: what each field of the drug data set holds, which fields the drug search
// reads, which box of the drug record window shows which field, and one record read as that
// window shows it. The window, its printout, tarvio-cli and the benchmark all read a drug record
// through here, so that a field moved or added is changed in one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kxstring.h"

class KxBlob;
class KxFile;
class KxFileRecord;

// The shortest search texts, after blanks at both ends are stripped; shorter ones are refused.
inline constexpr int32_t kDrugSearchMinimum = 3;
inline constexpr int32_t kRegimenSearchMinimum = 2;

// What the tables hold where no source shows a value; shown as an empty box.
inline constexpr const char* kEmptyFieldText = "EMPTY";

// The boxes of the drug record window, numbered as its copy targets.
enum class TvDrugBox : int16_t {
    None = -1,
    GenericName = 0,
    BrandNames,
    Category,
    Subcategory,
    Abbreviations,
    NSCNumber,
    PrimarySites,
    ChemicalName,
    Remarks,
};
inline constexpr int kDrugBoxCount = 9;

struct TvDrugBoxInfo {
    // The window's label of the box.
    const char* label;
    // The printout's label: 16 characters, padded with blanks.
    const char* printLabel;
};
// By box number.
inline constexpr TvDrugBoxInfo kDrugBoxes[kDrugBoxCount] = {
    {"Generic Name", "Generic Name:   "},    {"Brand Name(s)", "Brand Names:    "},
    {"Category", "Category:       "},        {"Subcategory", "Subcategory:    "},
    {"Abbreviation(s)", "Abbreviation(s):"}, {"NSC Number", "NSC Number:     "},
    {"Primary Sites", "Primary Sites:  "},   {"Chemical Name", "Chemical Name:  "},
    {"Remarks", "Remarks:        "},
};
// The order in which the printout and tarvio-cli list the boxes.
inline constexpr TvDrugBox kDrugPrintOrder[kDrugBoxCount] = {
    TvDrugBox::GenericName,  TvDrugBox::Category,      TvDrugBox::BrandNames,
    TvDrugBox::Subcategory,  TvDrugBox::Abbreviations, TvDrugBox::NSCNumber,
    TvDrugBox::ChemicalName, TvDrugBox::PrimarySites,  TvDrugBox::Remarks,
};

struct TvDrugField {
    int16_t number;
    // The column of data/drugs.tsv, which names the field in the built data set.
    const char* column;
    // Read and scored by the drug search.
    bool searched;
    // Generic name, abbreviations, brand names and chemical name earn the search's name bonus.
    bool nameField;
    // The box that shows the field, or None.
    TvDrugBox box;
};
inline constexpr int16_t kDrugColumnCount = 18;
inline constexpr TvDrugField kDrugFields[kDrugColumnCount] = {
    {0, "category", true, false, TvDrugBox::Category},
    {1, "subcategory", true, false, TvDrugBox::Subcategory},
    {2, "route", false, false, TvDrugBox::None},
    {3, "mechanism", false, false, TvDrugBox::None},
    {4, "first_us_approval", false, false, TvDrugBox::None},
    {5, "generic_name", true, true, TvDrugBox::GenericName},
    {6, "code_as", false, false, TvDrugBox::None},
    {7, "coding_history", false, false, TvDrugBox::None},
    {8, "abbreviations", true, true, TvDrugBox::Abbreviations},
    {9, "brand_names", true, true, TvDrugBox::BrandNames},
    {10, "chemical_name", true, true, TvDrugBox::ChemicalName},
    // One number a line in its box.
    {11, "nsc_numbers", true, false, TvDrugBox::NSCNumber},
    {12, "primary_sites", true, false, TvDrugBox::PrimarySites},
    {13, "other_names", true, false, TvDrugBox::None},
    // The remarks box shows both parts, each on a line of its own.
    {14, "remarks", true, false, TvDrugBox::Remarks},
    {15, "remarks_2", true, false, TvDrugBox::Remarks},
    {16, "reviewed", false, false, TvDrugBox::None},
    {17, "sources", false, false, TvDrugBox::None},
};

// The fields that name the drug, for the readers that pick them out of a record.
inline constexpr uint16_t kDrugGenericNameField = 5;
inline constexpr uint16_t kDrugAbbreviationsField = 8;
inline constexpr uint16_t kDrugBrandNamesField = 9;
inline constexpr uint16_t kDrugOtherNamesField = 13;
static_assert(std::string_view(kDrugFields[kDrugGenericNameField].column) == "generic_name" &&
              std::string_view(kDrugFields[kDrugAbbreviationsField].column) == "abbreviations" &&
              std::string_view(kDrugFields[kDrugBrandNamesField].column) == "brand_names" &&
              std::string_view(kDrugFields[kDrugOtherNamesField].column) == "other_names");

// Fields 0 to 16 hold the record's facts; field 17, its sources, is read by no window.
inline constexpr int16_t kDrugFieldCount = 17;
inline constexpr std::array<bool, kDrugFieldCount> SearchedFields = [] {
    std::array<bool, kDrugFieldCount> searched{};
    for (int16_t f = 0; f < kDrugFieldCount; ++f)
        searched[f] = kDrugFields[f].searched;
    return searched;
}();

inline constexpr bool IsDrugNameField(int16_t wField) {
    return wField >= 0 && wField < kDrugColumnCount && kDrugFields[wField].nameField;
}
inline constexpr TvDrugBox TvDrugBoxOfField(int16_t wField) {
    return wField >= 0 && wField < kDrugColumnCount ? kDrugFields[wField].box : TvDrugBox::None;
}

// Records 2 to the last hold data (record 1 is the version record); any other number fails,
// naming the data set and the records it holds.
void TvCheckDataRecordNumber(const KxFile& file, const char* sFileName, int32_t lRecord,
                             const char* sSource);

// One drug record as the drug record window shows it: the texts of its nine boxes, "EMPTY" as
// an empty text, the NSC numbers each followed by a line break, the two remarks fields that are
// not empty each followed by one.
class TvDrugRecord {
public:
    // Opens the data set, reads record lRecord under its lock and closes it again; nothing stays
    // open between two loads. After a failure the boxes filled before it keep their texts (see
    // IsFilled); a box not filled holds what it held before.
    void Load(const KxString& sDataFileName, int32_t lRecord);
    // The same from a record of a data set the caller holds open, field by field in field order.
    void Read(const KxFileRecord& record, KxBlob& blob);

    const KxString& GetText(TvDrugBox box) const { return m_texts.at(Index(box)); }
    // Whether the box holds the text of the record last loaded.
    bool IsFilled(TvDrugBox box) const { return m_filled.at(Index(box)); }
    // The record last loaded was found: once its fields are being read the boxes no longer show
    // the record before it as it was.
    bool WasReached() const { return m_reached; }

private:
    static size_t Index(TvDrugBox box) { return static_cast<size_t>(box); }

    std::array<KxString, kDrugBoxCount> m_texts;
    std::array<bool, kDrugBoxCount> m_filled{};
    bool m_reached = false;
};
