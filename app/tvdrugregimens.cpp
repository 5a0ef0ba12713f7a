#include "tvdrugregimens.h"

#include <algorithm>
#include <string_view>

#include "kxblob.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "kxtokenizer.h"
#include "tvasciitext.h"
#include "txdfile.h"

namespace {

constexpr const char* kClass = "TvDrugRegimens";
constexpr int32_t kMaxRecords = INT16_MAX;

std::string Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return std::string(text);
}

// The entries of a ";" list, trimmed, empty ones and "EMPTY" dropped.
std::vector<std::string> Entries(std::string_view list) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = std::min(list.find(';', start), list.size());
        std::string entry = Trimmed(list.substr(start, end - start));
        if (!entry.empty() && entry != "EMPTY") entries.push_back(entry);
        start = end + 1;
    }
    return entries;
}

KxString Text(std::string_view text) { return KxString(std::string(text).c_str()); }

} // namespace

TvDrugNames ReadDrugRecordNames(const KxString& sDrugDataFile, int16_t wRecord) {
    KX_TRY
        TvDrugNames names;
        TXDFile file;
        KxFileSession session(file, sDrugDataFile);
        if (wRecord < 2 || wRecord > file.GetNumberOfRecords())
            KxGenerateException("The drug data set %s has no record %d.", kClass,
                                sDrugDataFile.GetCString(), static_cast<int>(wRecord));
        file.GotoRecord(wRecord);
        const KxFileRecord& record = *file.GetCurrentRecord();
        KxBlob blob;
        names.generic = Trimmed(record.GetBLOBText(5, blob));
        if (!names.generic.empty()) names.names.push_back(names.generic);
        // Abbreviations, then brand names.
        for (uint16_t field : {uint16_t{8}, uint16_t{9}})
            for (std::string& name : Entries(record.GetBLOBText(field, blob)))
                names.names.push_back(std::move(name));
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
            if (!Trimmed(name).empty()) wanted.push_back(KxAsciiUppercased(Trimmed(name)));
        KxVector<TvRegimenMatch> found;
        if (wanted.empty()) return found;
        // The search is only the keeper of the phrases the regimen window strips.
        TvRegimenSearch phrases(KxString(), sRegimenDataFile, reporter);
        phrases.BuildIgnoreVector();

        TXDFile file;
        KxFileSession session(file, sRegimenDataFile);
        int32_t count = file.GetNumberOfRecords();
        if (count > kMaxRecords)
            KxGenerateException("The regimen data set %s holds %d records; at most %d can be "
                                "read.",
                                kClass, sRegimenDataFile.GetCString(), static_cast<int>(count),
                                static_cast<int>(kMaxRecords));
        KxBlob blob;
        // Record 1 is the version record.
        for (int32_t r = 2; r <= count; ++r) {
            file.GotoRecord(r);
            const KxFileRecord& record = *file.GetCurrentRecord();
            bool listsIt = false;
            for (const std::string& entry : Entries(record.GetBLOBText(1, blob))) {
                KxString stripped = phrases.RemoveIgnoreWords(KxString(entry.c_str()));
                std::string upper = KxAsciiUppercased(stripped.GetCString());
                if (std::find(wanted.begin(), wanted.end(), upper) != wanted.end()) {
                    listsIt = true;
                    break;
                }
            }
            if (!listsIt) continue;
            TvRegimenMatch match;
            match.RecordNumber = static_cast<int16_t>(r);
            match.RegimenName = Text(record.GetBLOBText(0, blob));
            match.DrugList = Text(record.GetBLOBText(1, blob));
            match.CodeList = Text(record.GetBLOBText(2, blob));
            found.push_back(match);
        }
        session.Finish();
        return found;
    KX_CATCH_STD("FindRegimensWithDrug()", kClass)
}
