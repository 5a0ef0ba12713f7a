/*
 * Composes the printouts of a drug record and a regimen record as one plain string each, with tabs
 * and line feeds, and lists the character ranges that need another style. Each builder appends
 * pieces to a std::string. Just before it appends a header, label or note block, it takes the
 * string's current length as that run's start, so every offset lands in the finished text. Toolkit
 * texts pass through NormalisedLineEnds before use. Drug field texts also pass through
 * FormatFieldTextForPrint, which joins their lines and wraps them with kPrintContinuation.
 */
#include "tvprinttext.h"

#include <algorithm>
#include <string>
#include <utility>

#include "tvappstate.h"

namespace {

// Class names given with each exception's call path: the drug window's for the drug text and field
// formatting, the regimen window's for the regimen functions.
constexpr const char* kDrugClass = "TfrmDrug";
constexpr const char* kRegimenClass = "TfrmRegimen";

constexpr const char* kDrugTitle = "Drug Search Results";
constexpr const char* kRegimenTitle = "Regimen Search Results";

constexpr const char* kRegimenLabel = "Regimen:";
constexpr const char* kDrugLabel = "Drug:";
constexpr const char* kCodeLabel = "Code as:";

// Text from the toolkit may end lines with CR LF or a lone CR; the composition knows only LF.
std::string NormalisedLineEnds(const char* pText) {
    std::string text;
    for (const char* p = pText; *p != '\0'; ++p) {
        if (*p != '\r') {
            text += *p;
        } else {
            // A CR becomes LF and swallows a LF directly after it, so "a\r\nb\rc" becomes
            // "a\nb\nc" and CR LF counts as one line end.
            text += '\n';
            if (p[1] == '\n') ++p;
        }
    }
    return text;
}

// Builds a fresh string and swaps it in, because the replacement may be longer than the character
// it replaces.
void ReplaceAll(std::string& text, char from, const char* to) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == from) result += to;
        else result += c;
    }
    text.swap(result);
}

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

void AddRun(TvPrintText& print, int32_t lStart, int32_t lLength, TvPrintStyle style) {
    print.runs.push_back(TvPrintRun{lStart, lLength, style});
}

} // namespace

KxString TvPrintHeaderLine() {
    KxString line;
    line << "Tarvio Version " << ProgramVersion << ", Drug Database Release Date: "
         << DatabaseUpdateDate;
    return line;
}

KxString FormatFieldTextForPrint(KxString sFieldText) {
    KX_TRY
        std::string text = NormalisedLineEnds(sFieldText.GetCString());
        if (text.find('\n') != std::string::npos && text != "\n") ReplaceAll(text, '\n', ", ");
        std::string result;
        // Positions count from 0, so the last one a line may end at is kPrintLineWidth - 1.
        const size_t last = static_cast<size_t>(kPrintLineWidth - 1);
        size_t start = 0;
        // Loops while more than 54 characters remain after start, that is, while the rest would
        // pass the line width; start stays within the text because every cut lies inside the
        // remaining part.
        while (text.size() - start > last) {
            size_t cut = text.rfind(' ', start + last);
            // rfind searches back to the very start of the text, so it can find a space on an
            // earlier line; that case, like no space at all, cuts after this line's 55th
            // character. Example: a 70-character text whose last space within its first 55 is at
            // 40 gives a 41-character first line ending in that space, then the continuation, then
            // the other 29 characters.
            if (cut == std::string::npos || cut < start) cut = start + last;
            result.append(text, start, cut + 1 - start);
            result += kPrintContinuation;
            start = cut + 1;
        }
        result.append(text, start, std::string::npos);
        return KxString(result.c_str());
    KX_CATCH_STD("FormatFieldTextForPrint()", kDrugClass)
}

KxString& TvDrugPrintFields::operator[](TvDrugBox box) {
    // This overload runs on a non-const object, so casting away the const of the reference the
    // const overload returns gives writable access to the member.
    return const_cast<KxString&>(std::as_const(*this)[box]);
}

const KxString& TvDrugPrintFields::operator[](TvDrugBox box) const {
    switch (box) {
    case TvDrugBox::GenericName: return GenericName;
    case TvDrugBox::BrandNames: return BrandNames;
    case TvDrugBox::Category: return Category;
    case TvDrugBox::Subcategory: return Subcategory;
    case TvDrugBox::Abbreviations: return Abbreviations;
    case TvDrugBox::NSCNumber: return NSCNumber;
    case TvDrugBox::PrimarySites: return PrimarySites;
    case TvDrugBox::ChemicalName: return ChemicalName;
    case TvDrugBox::Remarks: return Remarks;
    case TvDrugBox::None: break;
    }
    // TvDrugBox::None, and any value outside the listed boxes, reaches this exception carrying the
    // box's number.
    KxGenerateException("No drug record box %d.", kDrugClass, static_cast<int>(box));
}

TvPrintText TvDrugPrintText(const TvDrugPrintFields& fields) {
    KX_TRY
        TvPrintText print;
        print.title = kDrugTitle;
        std::string header = TvPrintHeaderLine().GetCString();
        std::string text = header + "\n\n";
        AddRun(print, 0, Length(header), TvPrintStyle::Header);
        for (TvDrugBox box : kDrugPrintOrder) {
            const char* label = kDrugBoxes[static_cast<int>(box)].printLabel;
            // The run starts at the text's length before the label is appended, so it covers
            // exactly the label's characters.
            AddRun(print, Length(text), Length(label), TvPrintStyle::Label);
            text += label;
            text += '\t';
            text += FormatFieldTextForPrint(fields[box]).GetCString();
            // Only fields before the last one in kDrugPrintOrder get the blank line after them, so
            // the text does not end with line feeds.
            if (box != kDrugPrintOrder[kDrugBoxCount - 1]) text += "\n\n";
        }
        print.text = text.c_str();
        return print;
    KX_CATCH_STD("DrugPrintText()", kDrugClass)
}

KxString TvRegimenNameFromMatchItem(const KxString& sItem) {
    KX_TRY
        std::string item = sItem.GetCString();
        size_t quote = item.find('"');
        // Without a quotation mark nothing is erased here and only the last character goes; an
        // empty item stays empty.
        if (quote != std::string::npos) item.erase(0, quote + 1);
        if (!item.empty()) item.pop_back();
        return KxString(item.c_str());
    KX_CATCH_STD("RegimenNameFromMatchItem()", kRegimenClass)
}

TvPrintText TvRegimenPrintText(const KxString& sSelectedMatchItem,
                               const std::vector<TvRegimenPrintRow>& rows, const KxString& sNote2,
                               const KxString& sNote, bool noteShown) {
    KX_TRY
        size_t width = 0;
        for (const TvRegimenPrintRow& row : rows)
            width = std::max(width, NormalisedLineEnds(row.Drug.GetCString()).size());
        const size_t drugLabelLength = std::char_traits<char>::length(kDrugLabel);

        TvPrintText print;
        print.title = kRegimenTitle;
        std::string header = TvPrintHeaderLine().GetCString();
        std::string text = header + "\n\n";

        int32_t regimenAt = Length(text);
        text += kRegimenLabel;
        text += ' ';
        text += TvRegimenNameFromMatchItem(sSelectedMatchItem).GetCString();
        text += "\n\n\t";

        int32_t drugAt = Length(text);
        text += kDrugLabel;
        // Pads the heading to the drug column's width so that "Code as:" lines up with the codes.
        // A longest drug of 11 characters gives "Drug:" and 6 spaces; drugs of 5 characters or
        // fewer get no padding.
        if (width > drugLabelLength) text.append(width - drugLabelLength, ' ');
        text += '\t';
        int32_t codeAt = Length(text);
        text += kCodeLabel;
        text += '\n';

        for (const TvRegimenPrintRow& row : rows) {
            std::string drug = NormalisedLineEnds(row.Drug.GetCString());
            drug.resize(width, ' ');
            std::string code = NormalisedLineEnds(row.Code.GetCString());
            // Line breaks in a code become spaces, so each row stays on one printed line.
            std::replace(code.begin(), code.end(), '\n', ' ');
            text += '\t';
            text += drug;
            text += '\t';
            text += code;
            text += '\n';
        }

        // The notes run starts at the blank line before sNote2 and reaches the end of the text,
        // sNote included when it is shown.
        int32_t notesAt = Length(text);
        text += '\n';
        text += sNote2.GetCString();
        text += '\n';
        if (noteShown) text += sNote.GetCString();

        AddRun(print, notesAt, Length(text) - notesAt, TvPrintStyle::Notes);
        AddRun(print, 0, Length(header), TvPrintStyle::Header);
        AddRun(print, drugAt, Length(kDrugLabel), TvPrintStyle::Label);
        AddRun(print, codeAt, Length(kCodeLabel), TvPrintStyle::Label);
        AddRun(print, regimenAt, Length(kRegimenLabel), TvPrintStyle::Label);
        print.text = text.c_str();
        return print;
    KX_CATCH_STD("RegimenPrintText()", kRegimenClass)
}
