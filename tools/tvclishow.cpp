#include "tvclishow.h"

#include <string>
#include <vector>

#include "kxblob.h"
#include "kxexception.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "kxtokenizer.h"
#include "tvclisearch.h"
#include "tvcodepage.h"
#include "tvdrugrecord.h"
#include "tvregimensearch.h"
#include "txdfile.h"

namespace {

constexpr const char* kClass = "tarvio-cli";

std::string FieldText(const KxFileRecord& record, uint16_t field, KxBlob& blob) {
    return Cp1252ToUtf8(record.GetBLOBText(field, blob));
}

// Label, then the value; the lines of a value after its first start under the first.
void PrintLabelled(const std::string& label, const std::string& value, std::ostream& out) {
    constexpr size_t kWidth = 17;
    std::string line = label + ":";
    line.resize(std::max(kWidth, line.size() + 1), ' ');
    size_t start = 0;
    do {
        size_t end = value.find('\n', start);
        if (end == std::string::npos) end = value.size();
        out << line << value.substr(start, end - start) << "\n";
        line.assign(kWidth, ' ');
        start = end + 1;
    } while (start < value.size());
}

// The boxes as the drug record window shows the record, in the order of its printout.
void PrintDrug(const TvDrugRecord& record, std::ostream& out) {
    for (TvDrugBox box : kDrugPrintOrder)
        PrintLabelled(kDrugBoxes[static_cast<int>(box)].label,
                      Cp1252ToUtf8(record.GetText(box).GetCString()), out);
}

// The regimen window's rows: each drug with how it is coded.
void PrintRegimen(const KxFileRecord& record, KxBlob& blob, std::ostream& out) {
    PrintLabelled("Regimen", FieldText(record, kRegimenNameField, blob), out);
    std::string drugs = FieldText(record, kRegimenDrugsField, blob);
    std::string codes = FieldText(record, kRegimenCodesField, blob);
    KxStringTokenizer drugParts(KxString(drugs.c_str()), ";");
    KxStringTokenizer codeParts(KxString(codes.c_str()), ";");
    while (drugParts.GetRemainingTokenCount() > 0) {
        std::string drug = drugParts.GetNextToken().GetCString();
        std::string code =
            codeParts.GetRemainingTokenCount() > 0 ? codeParts.GetNextToken().GetCString() : "";
        PrintLabelled("Drug", drug, out);
        PrintLabelled("Code as", code, out);
    }
}

void PrintJson(const TXDFile& file, const KxFileRecord& record, bool drug, int32_t lRecord,
               KxBlob& blob, std::ostream& out) {
    std::string json = std::string("{\"record\": ") + std::to_string(lRecord) +
                       (drug ? ", \"drug\": " : ", \"regimen\": ");
    AppendJsonRecord(json, file, record, blob);
    json += "}\n";
    out << json;
}

} // namespace

void ShowRecord(const std::string& sDataFileName, bool drug, int32_t lRecord, bool json,
                std::ostream& out) {
    KX_TRY
        if (drug && !json) {
            TvDrugRecord record;
            record.Load(sDataFileName.c_str(), lRecord);
            PrintDrug(record, out);
            return;
        }
        TXDFile file;
        KxFileSession session(file, sDataFileName.c_str());
        TvCheckDataRecordNumber(file, sDataFileName.c_str(), lRecord, kClass);
        file.GotoRecord(lRecord);
        const KxFileRecord& record = *file.GetCurrentRecord();
        KxBlob blob;
        if (json)
            PrintJson(file, record, drug, lRecord, blob, out);
        else
            PrintRegimen(record, blob, out);
        session.Finish();
    KX_CATCH_STD("ShowRecord()", kClass)
}
