#include "tvclisearch.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kxblob.h"
#include "kxexception.h"
#include "kxfilesession.h"
#include "kxrecord.h"
#include "kxstring.h"
#include "tvappstate.h"
#include "tvcodepage.h"
#include "tvdrugrecord.h"
#include "tvdrugregimens.h"
#include "tvdrugsearch.h"
#include "tverrorreport.h"
#include "tvregimensearch.h"
#include "tvsuggest.h"
#include "txdfile.h"

namespace {

constexpr const char* kClass = "tarvio-cli";

// Keeps the first error the search reported, so that the command can fail with it.
class FirstErrorReporter : public TvErrorReporter {
public:
    void ShowError(const KxException& exception) override {
        if (!m_first) m_first.emplace(exception);
    }
    void ShowWarning(const char*, const char*) override {}
    void ThrowIfFailed() const {
        if (m_first) throw KxException(*m_first);
    }

private:
    std::optional<KxException> m_first;
};

std::string Utf8(const char* sCp1252) { return Cp1252ToUtf8(sCp1252 != nullptr ? sCp1252 : ""); }

// The typed text in the program's code page with blanks stripped at both ends, or nothing after
// the main window's message when it is too short.
std::optional<KxString> SearchTextOf(const std::string& sText, int32_t lMinimum,
                                     std::ostream& err) {
    KxString text(Utf8ToCp1252(sText).c_str());
    text.DeblankLeading();
    text.DeblankTrailing();
    if (text.GetLength() < lMinimum) {
        err << "Search String must be " << lMinimum << " or more characters!\n";
        return std::nullopt;
    }
    return text;
}

void PrintNoMatches(const KxString& text, const std::vector<TvSuggestion>& suggestions,
                    std::ostream& out) {
    out << "Your search for \"" << Utf8(text) << "\" yielded no matches.\n";
    if (suggestions.empty()) return;
    out << "Did you mean:\n";
    for (const TvSuggestion& s : suggestions) {
        out << "    " << Utf8(s.name.c_str());
        if (!s.generic.empty()) out << " (" << Utf8(s.generic.c_str()) << ")";
        out << "\n";
    }
}


void PrintFound(const KxString& text, size_t count, std::ostream& out) {
    out << "Your search for \"" << Utf8(text) << "\" found " << count
        << (count < 2 ? " result." : " results.") << "\n";
}

// Left-justified in a column of the width, counting characters rather than UTF-8 bytes.
std::string Cell(const std::string& sUtf8, size_t width) {
    size_t characters = 0;
    for (char c : sUtf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return sUtf8 + std::string(characters < width ? width - characters : 0, ' ');
}

std::string Right(const std::string& text, size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// Line breaks and tabs of a stored text would break the table's lines.
std::string OneLine(const char* sCp1252) {
    std::string text = Utf8(sCp1252);
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

void PrintDrugTable(const TvDrugSearch& search, std::ostream& out) {
    std::vector<std::string> names = ReadGenericNames(search);
    for (std::string& name : names) name = Utf8(name.c_str());
    size_t nameWidth = 12;
    for (const std::string& name : names) nameWidth = std::max(nameWidth, Cell(name, 0).size());
    nameWidth = std::min<size_t>(nameWidth, 40);
    PrintFound(search.GetSearchText(), search.GetMatches().size(), out);
    out << Right("#", 5) << Right("Record", 8) << Right("Score", 7) << Right("Strength", 10) << "  "
        << Cell("Generic name", nameWidth) << "  Matched words\n";
    for (size_t i = 0; i < search.GetMatches().size(); ++i) {
        const TvDrugMatch& match = search.GetMatches()[i];
        std::string words;
        for (const KxString& word : match.MatchedWords)
            words += (words.empty() ? "\"" : ", \"") + OneLine(word) + "\"";
        out << Right(std::to_string(i + 1), 5) << Right(std::to_string(match.RecordNumber), 8)
            << Right(std::to_string(match.FieldStrength), 7)
            << Right(std::to_string(match.MatchStrength), 10) << "  " << Cell(names[i], nameWidth)
            << "  " << words << "\n";
    }
}

// A JSON character of the text: quotes, backslashes and control characters escaped.
void AppendJsonCharacter(std::string& out, char c) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
    }
}

// The Windows-1252 text as a JSON string in UTF-8, added to the output in place.
void AppendJsonCp1252(std::string& out, std::string_view sCp1252) {
    out += '"';
    for (char c : sCp1252) {
        if (static_cast<unsigned char>(c) < 0x80) {
            AppendJsonCharacter(out, c);
            continue;
        }
        AppendUtf8(out, UnicodeFromCp1252(static_cast<unsigned char>(c)));
    }
    out += '"';
}

void AppendNumber(std::string& out, long value) {
    char digits[24];
    std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr);
}

// "suggestions": the names offered for a search that found nothing; after the matches.
void AppendJsonSuggestions(std::string& json, const std::vector<TvSuggestion>& suggestions) {
    json += ", \"suggestions\": [";
    for (size_t i = 0; i < suggestions.size(); ++i) {
        json += i == 0 ? "{\"name\": " : ", {\"name\": ";
        AppendJsonCp1252(json, suggestions[i].name);
        json += ", \"record\": ";
        AppendNumber(json, suggestions[i].record);
        json += ", \"generic\": ";
        AppendJsonCp1252(json, suggestions[i].generic);
        json += "}";
    }
    json += "]";
}

// Each matched record's fields, read in one transaction for the whole answer.
template <typename Match>
std::vector<std::string> RecordObjects(const KxString& sDataFileName,
                                       const KxVector<Match>& matches) {
    KX_TRY
        std::vector<std::string> objects;
        if (matches.empty()) return objects;
        TXDFile file;
        KxFileSession session(file, sDataFileName);
        KxBlob blob;
        for (const Match& match : matches) {
            file.GotoRecord(match.RecordNumber);
            objects.emplace_back();
            AppendJsonRecord(objects.back(), file, *file.GetCurrentRecord(), blob);
        }
        session.Finish();
        return objects;
    KX_CATCH_STD("RecordObjects()", kClass)
}

// The whole answer is put together in one buffer and written at once: a search can match every
// record, with many words each.
void PrintDrugJson(const TvDrugSearch& search, const std::vector<TvSuggestion>& suggestions,
                   std::ostream& out) {
    std::string json = "{\"search\": ";
    AppendJsonCp1252(json, search.GetSearchText().GetCString());
    json += ", \"matches\": [";
    std::vector<std::string> records = RecordObjects(search.GetDataFileName(), search.GetMatches());
    size_t index = 0;
    bool firstMatch = true;
    for (const TvDrugMatch& match : search.GetMatches()) {
        json += firstMatch ? "{\"record\": " : ", {\"record\": ";
        AppendNumber(json, match.RecordNumber);
        json += ", \"fieldStrength\": ";
        AppendNumber(json, match.FieldStrength);
        json += ", \"matchStrength\": ";
        AppendNumber(json, match.MatchStrength);
        json += ", \"fields\": [";
        for (size_t i = 0; i < match.FieldNumbers.size(); ++i) {
            if (i > 0) json += ", ";
            AppendNumber(json, match.FieldNumbers[i]);
        }
        json += "], \"words\": [";
        for (size_t i = 0; i < match.MatchedWords.size(); ++i) {
            if (i > 0) json += ", ";
            AppendJsonCp1252(json, match.MatchedWords[i]);
        }
        json += "], \"drug\": ";
        json += records[index++];
        json += "}";
        firstMatch = false;
    }
    json += "]";
    if (search.HasNoMatches()) AppendJsonSuggestions(json, suggestions);
    json += "}\n";
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
}

void PrintRegimenRows(const KxVector<TvRegimenMatch>& matches, std::ostream& out) {
    size_t nameWidth = 8;
    for (const TvRegimenMatch& match : matches)
        nameWidth = std::max(nameWidth, Cell(OneLine(match.RegimenName), 0).size());
    nameWidth = std::min<size_t>(nameWidth, 30);
    out << Right("#", 5) << Right("Record", 8) << Right("Quality", 9) << "  "
        << Cell("Regimen", nameWidth) << "  Drugs -- codes\n";
    for (size_t i = 0; i < matches.size(); ++i) {
        const TvRegimenMatch& match = matches[i];
        out << Right(std::to_string(i + 1), 5) << Right(std::to_string(match.RecordNumber), 8)
            << Right(std::to_string(match.MatchQuality), 9) << "  "
            << Cell(OneLine(match.RegimenName), nameWidth) << "  " << OneLine(match.DrugList)
            << " -- " << OneLine(match.CodeList) << "\n";
    }
}

void PrintRegimenTable(const TvRegimenSearch& search, std::ostream& out) {
    PrintFound(search.GetSearchText(), search.GetMatches().size(), out);
    PrintRegimenRows(search.GetMatches(), out);
}

// "matches": [...] of regimen records.
void AppendRegimenMatches(std::string& json, const KxString& sDataFileName,
                          const KxVector<TvRegimenMatch>& matches) {
    json += "\"matches\": [";
    std::vector<std::string> records = RecordObjects(sDataFileName, matches);
    size_t index = 0;
    bool firstMatch = true;
    for (const TvRegimenMatch& match : matches) {
        json += firstMatch ? "{\"record\": " : ", {\"record\": ";
        AppendNumber(json, match.RecordNumber);
        json += ", \"quality\": ";
        AppendNumber(json, match.MatchQuality);
        json += ", \"name\": ";
        AppendJsonCp1252(json, match.RegimenName.GetCString());
        json += ", \"drugs\": ";
        AppendJsonCp1252(json, match.DrugList.GetCString());
        json += ", \"codes\": ";
        AppendJsonCp1252(json, match.CodeList.GetCString());
        json += ", \"regimen\": ";
        json += records[index++];
        json += "}";
        firstMatch = false;
    }
    json += "]";
}

void PrintRegimenJson(const TvRegimenSearch& search,
                      const std::vector<TvSuggestion>& suggestions, std::ostream& out) {
    std::string json = "{\"search\": ";
    AppendJsonCp1252(json, search.GetSearchText().GetCString());
    json += ", ";
    AppendRegimenMatches(json, search.GetDataFileName(), search.GetMatches());
    if (search.HasNoMatches()) AppendJsonSuggestions(json, suggestions);
    json += "}\n";
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
}

} // namespace

void AppendJsonRecord(std::string& json, const TXDFile& file, const KxFileRecord& record,
                      KxBlob& blob) {
    json += "{";
    for (uint16_t f = 0; f < file.GetFieldCount(); ++f) {
        if (f > 0) json += ", ";
        AppendJsonCp1252(json, file.FieldGetInfo(f).GetName());
        json += ": ";
        std::string_view text = record.GetBLOBText(f, blob);
        if (text == kEmptyFieldText)
            json += "null";
        else
            AppendJsonCp1252(json, text);
    }
    json += "}";
}

std::string JsonString(const std::string& sUtf8) {
    std::string out = "\"";
    for (char c : sUtf8) AppendJsonCharacter(out, c);
    return out + "\"";
}

// A drug search that found nothing: the sentence and the closest names, or the JSON with them;
// exit status 1.
static int AnswerNoDrugMatch(const TvDrugSearch& search, bool json, std::ostream& out) {
    std::vector<TvSuggestion> suggestions = SuggestDrugNames(
        ReadDrugNames(search.GetDataFileName()), search.GetSearchText().GetCString());
    if (json)
        PrintDrugJson(search, suggestions, out);
    else
        PrintNoMatches(search.GetSearchText(), suggestions, out);
    return 1;
}

int RunDrugSearch(const std::string& sDataDirectory, bool json, const std::string& sText,
                  std::ostream& out, std::ostream& err) {
    KX_TRY
        std::optional<KxString> text = SearchTextOf(sText, kDrugSearchMinimum, err);
        if (!text) return 1;
        FirstErrorReporter reporter;
        KxString dataFile((sDataDirectory + DrugDataFile).c_str());
        TvDrugSearch search(*text, dataFile, reporter);
        search.SearchData();
        reporter.ThrowIfFailed();
        if (search.HasNoMatches()) return AnswerNoDrugMatch(search, json, out);
        if (json)
            PrintDrugJson(search, {}, out);
        else
            PrintDrugTable(search, out);
        return 0;
    KX_CATCH_STD("RunDrugSearch()", kClass)
}

int RunRegimenSearch(const std::string& sDataDirectory, bool json, const std::string& sText,
                     std::ostream& out, std::ostream& err) {
    KX_TRY
        std::optional<KxString> text = SearchTextOf(sText, kRegimenSearchMinimum, err);
        if (!text) return 1;
        FirstErrorReporter reporter;
        KxString dataFile((sDataDirectory + RegimenDataFile).c_str());
        TvRegimenSearch search(*text, dataFile, reporter);
        search.BuildIgnoreVector();
        search.SearchData();
        reporter.ThrowIfFailed();
        std::vector<TvSuggestion> suggestions;
        if (search.HasNoMatches())
            suggestions = SuggestRegimenNames(ReadRegimenNames(dataFile), text->GetCString());
        if (json)
            PrintRegimenJson(search, suggestions, out);
        else if (search.HasNoMatches())
            PrintNoMatches(*text, suggestions, out);
        else
            PrintRegimenTable(search, out);
        return search.HasNoMatches() ? 1 : 0;
    KX_CATCH_STD("RunRegimenSearch()", kClass)
}

int RunRegimensOfDrug(const std::string& sDataDirectory, bool json, const std::string& sText,
                      std::ostream& out, std::ostream& err) {
    KX_TRY
        std::optional<KxString> text = SearchTextOf(sText, kDrugSearchMinimum, err);
        if (!text) return 1;
        FirstErrorReporter reporter;
        KxString drugFile((sDataDirectory + DrugDataFile).c_str());
        TvDrugSearch search(*text, drugFile, reporter);
        search.SearchData();
        reporter.ThrowIfFailed();
        if (search.HasNoMatches()) return AnswerNoDrugMatch(search, json, out);
        // The drug is the best match, as the drug window opens on it.
        int16_t record = search.GetMatches()[0].RecordNumber;
        TvDrugNames names = ReadDrugRecordNames(drugFile, record);
        KxString regimenFile((sDataDirectory + RegimenDataFile).c_str());
        KxVector<TvRegimenMatch> regimens =
            FindRegimensWithDrug(regimenFile, names.names, reporter);
        reporter.ThrowIfFailed();
        if (json) {
            std::string answer = "{\"search\": ";
            AppendJsonCp1252(answer, text->GetCString());
            answer += ", \"drug\": {\"record\": ";
            AppendNumber(answer, record);
            answer += ", \"generic\": ";
            AppendJsonCp1252(answer, names.generic);
            answer += "}, ";
            AppendRegimenMatches(answer, regimenFile, regimens);
            answer += "}\n";
            out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
        } else {
            out << "Regimens with \"" << Utf8(names.generic.c_str()) << "\": " << regimens.size()
                << "\n";
            if (!regimens.empty()) PrintRegimenRows(regimens, out);
        }
        return regimens.empty() ? 1 : 0;
    KX_CATCH_STD("RunRegimensOfDrug()", kClass)
}
