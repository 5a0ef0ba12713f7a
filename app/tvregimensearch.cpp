/*
 * Runs one regimen search over a data file. The constructor stores the search text and its
 * letters-and-digits form. SearchData upper-cases that form, reads each record's name and reduces
 * it with TvRegimenNameKey. It then rates the record as equal, beginning or containing. Matches
 * copy their name, drug and code texts while a byte budget lasts, and SortRecordMatches then
 * orders them by quality. The ignore phrases are a separate list, filled by BuildIgnoreVector and
 * used by RemoveIgnoreWords, which removes nothing until BuildIgnoreVector has run.
 */
#include "tvregimensearch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "kxblob.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "tvappstate.h"
#include "tvasciitext.h"
#include "txdfile.h"

namespace {

constexpr const char* kClass = "TfrmRegimen";
// Record numbers are 16-bit.
constexpr int32_t kMaxSearchedRecords = INT16_MAX;

// Lower case, since RemoveIgnoreWords looks for them in a lower-cased copy; the first one found in
// this order is the one removed.
constexpr const char* kIgnorePhrases[] = {
    "by continuous infusion", "high-dose",    "uroprotection",
    "dose-intensified",       "escalated",    "fractionated",
    "intermediate-dose",      "low-dose",     "pulse therapy",
    "escalating doses of",    "second induction/maintenance",
    "pilot",                  "bone marrow transplant",
    "super",                  "swog",         "modified",
};

} // namespace

TvRegimenSearch::TvRegimenSearch(const KxString& sSearchText, TvErrorReporter& reporter)
    : TvRegimenSearch(sSearchText, InDataDirectory(RegimenDataFile), reporter) {}

TvRegimenSearch::TvRegimenSearch(const KxString& sSearchText, const KxString& sDataFileName,
                                 TvErrorReporter& reporter)
    : m_reporter(reporter), m_searchText(sSearchText),
      m_cleanSearchText(RemoveCharacters(sSearchText)), m_dataFileName(sDataFileName) {}

// Example: "FOLFOX-4 (mod)" keeps "FOLFOX4mod".
KxString TvRegimenSearch::RemoveCharacters(KxString sText) {
    KX_TRY
        std::string kept;
        for (const char* p = sText.GetCString(); *p != '\0'; ++p)
            if (TvIsAsciiLetterOrDigit(*p)) kept += *p;
        return KxString(kept.c_str());
    KX_CATCH_STD("RemoveCharacters()", kClass)
}

void TvRegimenSearch::SearchData() {
    try {
        // With an empty cleaned query every name equals or begins with it, since a zero-length
        // compare always agrees, so every record matches.
        KxString query = TvUppercased(m_cleanSearchText);
        size_t queryLength = static_cast<size_t>(query.GetLength());

        TXDFile file;
        // A larger data set fails to open, before anything is sized by its count.
        file.SetRecordLimit(kMaxSearchedRecords);
        KxFileSession session(file, m_dataFileName);
        int32_t count = file.GetNumberOfRecords();
        KxBlob blob;
        // The name cleaned and upper-cased as RemoveCharacters and TvUppercased would, into one
        // buffer for every record: only the matches keep texts of their own.
        std::string cleaned;
        const std::string_view wanted(query.GetCString(), queryLength);
        // Every match keeps its own copy of the record's texts; however long a damaged or
        // hostile data set makes them, the copies stay within the budget.
        int64_t kept = 0;
        // Record 1 is not a regimen, so the scan starts at 2; each number fits int16_t because the
        // record limit above is INT16_MAX.
        for (int32_t r = 2; r <= count; ++r) {
            file.GotoRecord(r);
            const KxFileRecord& record = *file.GetCurrentRecord();
            std::string_view name = record.GetBLOBText(kRegimenNameField, blob);
            TvRegimenNameKey(name, cleaned);
            int16_t quality;
            // Tested from best to worst, so a name gets its best quality. Comparing queryLength
            // characters also handles a name shorter than the query, which then differs.
            if (cleaned == wanted)
                quality = kQualityEquals;
            else if (cleaned.compare(0, queryLength, wanted) == 0)
                quality = kQualityBegins;
            else if (cleaned.find(wanted) != std::string::npos)
                quality = kQualityContains;
            else
                continue;
            MatchedRecord match;
            match.MatchQuality = quality;
            match.RecordNumber = static_cast<int16_t>(r);
            // The budget is charged before anything is copied; on overflow the scan stops and this
            // record is not kept.
            kept += static_cast<int64_t>(name.size());
            if (kept > m_textBudget) break;
            // Copied now, before keep reads the other fields into the same blob.
            match.RegimenName = std::string(name).c_str();
            auto keep = [&](uint16_t uwField, KxString& sText) {
                std::string_view text = record.GetBLOBText(uwField, blob);
                kept += static_cast<int64_t>(text.size());
                if (kept > m_textBudget) return false;
                sText = std::string(text).c_str();
                return true;
            };
            // Either field overflowing the budget ends the whole scan and drops this match as
            // well.
            if (!keep(kRegimenDrugsField, match.DrugList) ||
                !keep(kRegimenCodesField, match.CodeList))
                break;
            m_matches.push_back(match);
        }
        session.Finish();
        SortRecordMatches();
        // kept passes the budget only when a break above stopped the scan. Shifting the budget
        // right by 20 gives megabytes: 256 for kMaxMatchText.
        if (kept > m_textBudget) {
            KxString message;
            message << "The search for \"" << m_searchText << "\" stopped after "
                    << static_cast<int32_t>(m_matches.size())
                    << " matches: their texts would have taken more than "
                    << (m_textBudget >> 20)
                    << " MB, the most a search keeps.  The matches found so far are shown.";
            m_reporter.ShowWarning("Warning!", message);
        }
    } catch (KxException& e) {
        // A failure skips the sort, so the matches already found stay in data set order.
        e.AddCallpath("SearchData()", kClass);
        m_reporter.ShowError(e);
    }
}

// Ascending quality (the best first), data set order within one quality.
void TvRegimenSearch::SortRecordMatches() {
    KX_TRY
        std::stable_sort(m_matches.begin(), m_matches.end(),
                         [](const MatchedRecord& a, const MatchedRecord& b) {
                             return a.MatchQuality < b.MatchQuality;
                         });
    KX_CATCH_STD("SortRecordMatches()", kClass)
}

void TvRegimenSearch::BuildIgnoreVector() {
    try {
        // Each call appends the whole list again.
        for (const char* phrase : kIgnorePhrases) m_ignoreWords.push_back(KxString(phrase));
    } catch (KxException& e) {
        e.AddCallpath("BuildIgnoreVector()", kClass);
        m_reporter.ShowError(e);
    }
}

KxString TvRegimenSearch::RemoveIgnoreWords(KxString sText) const {
    KX_TRY
        KxString lower = TvLowercased(sText);
        for (const KxString& phrase : m_ignoreWords) {
            int32_t at = lower.Find(phrase);
            if (at < 0) continue;
            sText.Remove(at, phrase.GetLength());
            sText.DeblankLeading();
            sText.DeblankTrailing();
            break;
        }
        return sText;
    KX_CATCH_STD("RemoveIgnoreWords()", kClass)
}
