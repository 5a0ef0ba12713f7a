#include "tvsuggest.h"

#include <algorithm>

#include "tvasciitext.h"
#include "tvdrugrecord.h"
#include "tvrecordscan.h"
#include "tvregimensearch.h"

namespace {

constexpr const char* kClass = "TvSuggest";

// The drug fields that list names beside the generic name.
constexpr uint16_t kListFields[] = {kDrugAbbreviationsField, kDrugBrandNamesField,
                                    kDrugOtherNamesField};

// Blank-separated parts, empty ones dropped.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = TvTrimmed(text.substr(start, end - start));
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string LettersAndDigits(std::string_view text) {
    std::string out;
    TvRegimenNameKey(text, out);
    return out;
}

// Best first, one suggestion per record, the data set's order among equals.
std::vector<TvSuggestion> Best(std::vector<TvSuggestion> found) {
    std::stable_sort(found.begin(), found.end(), [](const TvSuggestion& a, const TvSuggestion& b) {
        return a.distance < b.distance;
    });
    std::vector<TvSuggestion> best;
    for (TvSuggestion& s : found) {
        bool seen = std::any_of(best.begin(), best.end(),
                                [&](const TvSuggestion& b) { return b.record == s.record; });
        if (seen) continue;
        best.push_back(std::move(s));
        if (best.size() == kMaxSuggestions) break;
    }
    return best;
}


} // namespace

int32_t AllowedEdits(size_t length) {
    if (length <= 6) return 1;
    if (length <= 10) return 2;
    return 3;
}

int32_t EditDistance(std::string_view a, std::string_view b, int32_t lMax) {
    const size_t n = a.size(), m = b.size();
    const size_t gap = n > m ? n - m : m - n;
    if (gap > static_cast<size_t>(lMax)) return lMax + 1;
    // Three rows of the optimal string alignment table: two back for a transposition.
    std::vector<int32_t> before(m + 1), previous(m + 1), current(m + 1);
    for (size_t j = 0; j <= m; ++j) previous[j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<int32_t>(i);
        int32_t rowBest = current[0];
        const char ai = TvAsciiUpper(a[i - 1]);
        for (size_t j = 1; j <= m; ++j) {
            const char bj = TvAsciiUpper(b[j - 1]);
            int32_t cost = ai == bj ? 0 : 1;
            int32_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && ai == TvAsciiUpper(b[j - 2]) && TvAsciiUpper(a[i - 2]) == bj)
                d = std::min(d, before[j - 2] + 1);
            current[j] = d;
            rowBest = std::min(rowBest, d);
        }
        if (rowBest > lMax) return lMax + 1;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return std::min(previous[m], lMax + 1);
}

std::vector<TvSuggestion> SuggestDrugNames(const std::vector<TvNameEntry>& names,
                                           std::string_view text) {
    KX_TRY
        std::vector<TvSuggestion> found;
        for (std::string_view word : Split(text, ' ')) {
            while (!word.empty() && word.front() == '"') word.remove_prefix(1);
            while (!word.empty() && word.back() == '"') word.remove_suffix(1);
            if (word.empty()) continue;
            const int32_t allowed = AllowedEdits(word.size());
            for (const TvNameEntry& entry : names) {
                int32_t best = EditDistance(word, entry.name, allowed);
                if (best > 0 && entry.name.find(' ') != std::string::npos)
                    for (std::string_view part : Split(entry.name, ' '))
                        best = std::min(best, EditDistance(word, part, allowed));
                // A name the word already equals is one the search found.
                if (best == 0 || best > allowed) continue;
                bool isGeneric = KxAsciiEqualNoCase(entry.name.c_str(), entry.generic.c_str());
                found.push_back({entry.name, entry.record, isGeneric ? "" : entry.generic, best});
            }
        }
        return Best(std::move(found));
    KX_CATCH_STD("SuggestDrugNames()", kClass)
}

std::vector<TvSuggestion> SuggestRegimenNames(const std::vector<TvNameEntry>& names,
                                              std::string_view text) {
    KX_TRY
        std::vector<TvSuggestion> found;
        const std::string wanted = LettersAndDigits(text);
        if (wanted.empty()) return found;
        const int32_t allowed = AllowedEdits(wanted.size());
        for (const TvNameEntry& entry : names) {
            int32_t distance = EditDistance(wanted, LettersAndDigits(entry.name), allowed);
            if (distance == 0 || distance > allowed) continue;
            found.push_back({entry.name, entry.record, "", distance});
        }
        return Best(std::move(found));
    KX_CATCH_STD("SuggestRegimenNames()", kClass)
}

std::vector<TvNameEntry> ReadDrugNames(const KxString& sDataFileName) {
    KX_TRY
        std::vector<TvNameEntry> names;
        TvForEachDataRecord(
            sDataFileName, [&](const KxFileRecord& record, int16_t r, KxBlob& blob) {
                std::string generic(TvTrimmed(record.GetBLOBText(kDrugGenericNameField, blob)));
                if (!generic.empty()) names.push_back({generic, r, generic});
                for (uint16_t field : kListFields) {
                    std::string list(record.GetBLOBText(field, blob));
                    for (std::string_view name : TvListEntries(list))
                        names.push_back({std::string(name), r, generic});
                }
            });
        return names;
    KX_CATCH_STD("ReadDrugNames()", kClass)
}

std::vector<TvNameEntry> ReadRegimenNames(const KxString& sDataFileName) {
    KX_TRY
        std::vector<TvNameEntry> names;
        TvForEachDataRecord(
            sDataFileName, [&](const KxFileRecord& record, int16_t r, KxBlob& blob) {
                std::string name(TvTrimmed(record.GetBLOBText(kRegimenNameField, blob)));
                if (!name.empty()) names.push_back({name, r, ""});
            });
        return names;
    KX_CATCH_STD("ReadRegimenNames()", kClass)
}
