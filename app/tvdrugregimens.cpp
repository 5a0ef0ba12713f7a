#include "tvdrugregimens.h"

#include <algorithm>
#include <string_view>

#include "kxblob.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "kxtokenizer.h"
#include "tvasciitext.h"
#include "tvdrugrecord.h"
#include "tvrecordscan.h"
#include "txdfile.h"

namespace {

constexpr const char* kClass = "TvDrugRegimens";

KxString Text(std::string_view text) { return KxString(std::string(text).c_str()); }

} // namespace

TvDrugNames ReadDrugRecordNames(const KxString& sDrugDataFile, int16_t wRecord) {
    KX_TRY
        TvDrugNames names;
        TXDFile file;
        KxFileSession session(file, sDrugDataFile);
        TvCheckDataRecordNumber(file, sDrugDataFile, wRecord, kClass);
        file.GotoRecord(wRecord);
        const KxFileRecord& record = *file.GetCurrentRecord();
        KxBlob blob;
        names.generic = TvTrimmed(record.GetBLOBText(kDrugGenericNameField, blob));
        if (!names.generic.empty()) names.names.push_back(names.generic);
        // Abbreviations, then brand names.
        for (uint16_t field : {kDrugAbbreviationsField, kDrugBrandNamesField})
            for (std::string_view name : TvListEntries(record.GetBLOBText(field, blob)))
                names.names.emplace_back(name);
        session.Finish();
        return names;
    KX_CATCH_STD("ReadDrugRecordNames()", kClass)
}

KxVector<TvRegimenMatch> FindRegimensWithDrug(const KxString& sRegimenDataFile,
                                              const std::vector<std::string>& names,
                                              TvErrorReporter& reporter) {
    KX_TRY
        std::vector<std::string> wanted;
        for (const std::string& name : names)
            if (!TvTrimmed(name).empty()) wanted.push_back(KxAsciiUppercased(TvTrimmed(name)));
        KxVector<TvRegimenMatch> found;
        if (wanted.empty()) return found;
        // The search is only the keeper of the phrases the regimen window strips.
        TvRegimenSearch phrases(KxString(), sRegimenDataFile, reporter);
        phrases.BuildIgnoreVector();

        TvForEachDataRecord(sRegimenDataFile, [&](const KxFileRecord& record, int16_t r,
                                                  KxBlob& blob) {
            bool listsIt = false;
            for (std::string_view entry :
                 TvListEntries(record.GetBLOBText(kRegimenDrugsField, blob))) {
                KxString stripped =
                    phrases.RemoveIgnoreWords(KxString(std::string(entry).c_str()));
                std::string upper = KxAsciiUppercased(stripped.GetCString());
                if (std::find(wanted.begin(), wanted.end(), upper) != wanted.end()) {
                    listsIt = true;
                    break;
                }
            }
            if (!listsIt) return;
            TvRegimenMatch match;
            match.RecordNumber = r;
            match.RegimenName = Text(record.GetBLOBText(kRegimenNameField, blob));
            match.DrugList = Text(record.GetBLOBText(kRegimenDrugsField, blob));
            match.CodeList = Text(record.GetBLOBText(kRegimenCodesField, blob));
            found.push_back(match);
        });
        return found;
    KX_CATCH_STD("FindRegimensWithDrug()", kClass)
}
