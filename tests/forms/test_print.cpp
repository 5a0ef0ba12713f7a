// Printing the current record of the results windows, on a printer that writes a PDF file; the
// text is read back with pdftotext (poppler-utils), which also gives each word's box, so that
// the column alignment and the smaller header and notes can be seen in the printout itself.
#include <QAction>
#include <QComboBox>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "formsfixture.h"
#include "tvFrmDrugResults.h"
#include "tvFrmRegimenResults.h"
#include "tvprinttext.h"

namespace tvformstest {
namespace {

// Answers the printer dialog as the user who picks printing to a PDF file.
class PdfPrinterDialogs : public ScriptedDialogs {
public:
    // Path the PDF is written to; the fixture sets it before each print, and the tests check
    // afterwards whether the file exists.
    std::string outputFile;
    // The printer's document name as it was when the dialog was shown. It is recorded even when
    // the scripted answer cancels, so the tests can check the title each window gives its
    // printout.
    QString docName;

    // The scripted base class gives the queued answer first. Only on acceptance does the printer
    // become a PDF writer aimed at outputFile; on cancel it keeps the settings the window gave it.
    bool ChoosePrinter(QWidget* pParent, QPrinter& printer) override {
        bool chosen = ScriptedDialogs::ChoosePrinter(pParent, printer);
        docName = printer.docName();
        if (chosen) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(outputFile));
        }
        return chosen;
    }
};

// One word from pdftotext's bounding-box output: its left edge, its top, and its height (yMax
// minus yMin), in PDF points.
struct Word {
    std::string text;
    double xMin = 0, yMin = 0, height = 0;
};

// Runs a command through the shell and returns everything it wrote to standard output. If popen
// fails the result is empty, and stderr is not captured, so a failing tool shows up as empty or
// partial text.
std::string Shell(const std::string& sCommand) {
    std::string output;
    FILE* pipe = ::popen(sCommand.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// command -v prints the tool's path only when it is on PATH, so finding the name in its output
// means pdftotext can be run.
bool HavePdfToText() {
    return Shell("command -v pdftotext").find("pdftotext") != std::string::npos;
}

// The printout's lines, each with its runs of blanks made one blank and trimmed.
std::vector<std::string> PdfLines(const std::string& sPdf) {
    // -layout keeps the columns in place by padding with blanks; the trailing "-" sends the text
    // to standard output.
    std::string text = Shell("pdftotext -layout '" + sPdf + "' -");
    std::vector<std::string> lines;
    std::string line;
    // Squeezes the collected line, drops it if it is blank, and resets it. For example, "
    // Category:      Chemotherapy " becomes "Category: Chemotherapy".
    auto flush = [&] {
        std::string squeezed = std::regex_replace(line, std::regex("[ \t]+"), " ");
        squeezed = std::regex_replace(squeezed, std::regex("^ | $"), "");
        if (!squeezed.empty()) lines.push_back(squeezed);
        line.clear();
    };
    for (char c : text) {
        // pdftotext separates pages with form feeds, so a form feed also ends a line.
        if (c == '\n' || c == '\f') flush();
        else line += c;
    }
    // The last line need not end with a newline, so it is flushed here.
    flush();
    return lines;
}

std::vector<Word> PdfWords(const std::string& sPdf) {
    // -bbox writes an HTML page with one word element per word, carrying its box coordinates.
    std::string html = Shell("pdftotext -bbox '" + sPdf + "' -");
    // Captures xMin, yMin, yMax and the word's text; xMax has to be matched to reach the text but
    // is not kept.
    std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                    "yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<Word> words;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word);
         it != std::sregex_iterator(); ++it) {
        double yMin = std::stod((*it)[2]);
        words.push_back(Word{(*it)[4], std::stod((*it)[1]), yMin, std::stod((*it)[3]) - yMin});
    }
    return words;
}

// Returns the iNth match, counting from zero, in the order pdftotext wrote the words, or null if
// there is none. iNth counts down on each match, so iNth 1 returns the second "Code" if sText is
// "Code".
const Word* Find(const std::vector<Word>& words, const std::string& sText, int iNth = 0) {
    for (const Word& word : words)
        if (word.text == sText && iNth-- == 0) return &word;
    return nullptr;
}

// The comparison is a whole-line equality against squeezed lines, so the expected text must use
// single blanks and no leading or trailing ones.
bool Contains(const std::vector<std::string>& lines, const std::string& sLine) {
    for (const std::string& line : lines)
        if (line == sLine) return true;
    return false;
}

// The print buffer's characters by style: the bold runs, and the runs set at a point size.
std::vector<std::string> Runs(const QTextEdit& buffer, bool (*test)(const QTextCharFormat&)) {
    // Walks every block's fragments. A fragment is a maximal run of one character format, so each
    // entry is one styled run, and neighbouring runs of different formats stay separate.
    std::vector<std::string> runs;
    QTextDocument* document = buffer.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (test(it.fragment().charFormat()))
                runs.push_back(it.fragment().text().toStdString());
    return runs;
}

// Compares exactly with QFont::Bold, so other heavy weights such as DemiBold do not count.
bool IsBold(const QTextCharFormat& format) { return format.fontWeight() == QFont::Bold; }

class Printing : public FormsTest {
protected:
    // Fails at once when pdftotext is missing, rather than letting every text check fail. It then
    // points the data directory at the fixture's copy and routes dialogs to pdf_, so printing
    // produces a PDF.
    void SetUp() override {
        FormsTest::SetUp();
        ASSERT_TRUE(HavePdfToText()) << "pdftotext (Debian poppler-utils) reads the printouts";
        DataDirectory = dataDir_.c_str();
        pdf_.outputFile = dir_ / "record.pdf";
        SetDialogService(&pdf_);
    }

    // Triggers the window's action named mitFilePrint, which asks the scripted printer dialog.
    static void Print(QWidget& window) { Choose(window, "mitFilePrint"); }

    // Installed as the dialog service in SetUp; as a member it outlives every window a test
    // creates.
    PdfPrinterDialogs pdf_;
};

TEST_F(Printing, DrugRecordPrintsItsNineLabelledFieldsUnderTheHeader) {
    TfrmDrug window(nullptr, false, "cisplatin");
    ASSERT_EQ(window.GetFieldBox(0)->toPlainText(), "CISPLATIN");
    // Queues one accepting answer for the next printer dialog.
    pdf_.printerAnswers.push_back(true);
    Print(window);

    // An empty report list means no error message was raised; if there is one, its first text is
    // printed.
    ASSERT_TRUE(pdf_.Reports().empty()) << pdf_.Reports()[0].text.toStdString();
    EXPECT_EQ(pdf_.OfKind(Question::Printer).size(), 1u);
    EXPECT_EQ(pdf_.docName, "Drug Search Results");
    ASSERT_TRUE(std::filesystem::exists(pdf_.outputFile));

    std::vector<std::string> lines = PdfLines(pdf_.outputFile);
    ASSERT_FALSE(lines.empty());
    // The first printed line is the header.
    EXPECT_EQ(lines[0], "Tarvio Version 1.3.0, Drug Database Release Date: 12-13-2026");
    for (const char* line :
         {"Generic Name: CISPLATIN", "Category: Chemotherapy",
          "Brand Names: Platinol; Platinol-AQ", "Subcategory: Platinum compound",
          "Abbreviation(s): CDDP; DDP", "NSC Number: 119875,",
          "Chemical Name: cis-diamminedichloroplatinum(II)"})
        EXPECT_TRUE(Contains(lines, line)) << line;

    // Long texts go on below the field's text, each line as the composition cut it.
    std::string remarks = FormatFieldTextForPrint(
                              TvFromQt(window.GetFieldBox(8)->toPlainText()))
                              .GetCString();
    // Splits the field's print form at each continuation marker into the pieces printed on
    // separate lines. Trailing blanks are trimmed because PdfLines trims them too; "ab", marker,
    // "cd" gives "ab" and "cd".
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        size_t cut = remarks.find(kPrintContinuation, start);
        // For the last piece cut is npos, so the count wraps to a huge number and substr takes the
        // rest of the string.
        std::string piece = remarks.substr(start, cut - start);
        pieces.push_back(std::regex_replace(piece, std::regex(" +$"), ""));
        if (cut == std::string::npos) break;
        start = cut + std::string(kPrintContinuation).size();
    }
    // Three or more pieces make sure the remarks wrap onto at least two continuation lines.
    ASSERT_GE(pieces.size(), 3u);
    EXPECT_TRUE(Contains(lines, "Remarks: " + pieces[0]));
    for (size_t i = 1; i < pieces.size(); ++i) EXPECT_TRUE(Contains(lines, pieces[i])) << i;
    std::vector<Word> words = PdfWords(pdf_.outputFile);
    const Word* firstText = Find(words, "CISPLATIN");
    // The first word of the second piece marks the first continuation line. It must start within 1
    // point of "CISPLATIN", the text column.
    const Word* continued = Find(words, pieces[1].substr(0, pieces[1].find(' ')));
    ASSERT_TRUE(firstText && continued);
    EXPECT_NEAR(continued->xMin, firstText->xMin, 1.0);

    // The header is printed smaller than the fields; the labels, and only they, are bold.
    const Word* header = Find(words, "Tarvio");
    ASSERT_TRUE(header);
    // The header's glyphs must be under 80% of the height of the field text's.
    EXPECT_LT(header->height, firstText->height * 0.8);
    // Each bold run is a label padded with blanks to the width of the longest one,
    // "Abbreviation(s):", which is what lines up the texts after them.
    EXPECT_EQ(Runs(*window.GetPrintBuffer(), IsBold),
              (std::vector<std::string>{"Generic Name:   ", "Category:       ",
                                        "Brand Names:    ", "Subcategory:    ",
                                        "Abbreviation(s):", "NSC Number:     ",
                                        "Chemical Name:  ", "Primary Sites:  ",
                                        "Remarks:        "}));
    // pdffonts lists the fonts in the PDF; a font name containing Bold shows the bold runs reached
    // the printout.
    EXPECT_NE(Shell("pdffonts '" + pdf_.outputFile + "'").find("Bold"), std::string::npos);
}

TEST_F(Printing, RegimenRecordPrintsItsCodesInOneColumnAndTheNotesItShows) {
    // A search text, the name of its expected single match, the drug and code rows in print order,
    // and whether the combination note should appear.
    struct Case {
        const char* search;
        const char* name;
        std::vector<std::pair<std::string, std::string>> rows;
        bool combinationNote;
    };
    const Case cases[] = {
        {"FOLFOX4",
         "FOLFOX4",
         {{"Oxaliplatin", "Chemotherapy"},
          {"Leucovorin", "Ancillary, do not code"},
          {"Fluorouracil", "Chemotherapy"},
          {"Fluorouracil by continuous infusion", "Chemotherapy"}},
         true},
        {"FU/LV",
         "FU/LV",
         {{"Fluorouracil", "Chemotherapy"}, {"Leucovorin", "Ancillary, do not code"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        // Removes the previous case's PDF, so a print that failed cannot be passed off as the
        // earlier file.
        std::filesystem::remove(pdf_.outputFile);
        TfrmRegimen window(nullptr, c.search);
        ASSERT_EQ(window.GetMatchesBox()->currentText(),
                  QString("1: \"") + c.name + "\"");
        pdf_.printerAnswers.push_back(true);
        Print(window);
        ASSERT_TRUE(pdf_.Reports().empty());
        EXPECT_EQ(pdf_.docName, "Regimen Search Results");

        std::vector<std::string> lines = PdfLines(pdf_.outputFile);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Tarvio Version 1.3.0, Drug Database Release Date: 12-13-2026");
        EXPECT_TRUE(Contains(lines, std::string("Regimen: ") + c.name));
        EXPECT_TRUE(Contains(lines, "Drug: Code as:"));
        for (const auto& [drug, code] : c.rows)
            EXPECT_TRUE(Contains(lines, drug + " " + code)) << drug;
        EXPECT_TRUE(
            Contains(lines, "Code this regimen in each of the treatment fields shown above."));
        bool noteFound = false;
        for (const std::string& line : lines)
            if (line.rfind("Note: if two or more drugs are coded as chemotherapy", 0) == 0)
                noteFound = true;
        EXPECT_EQ(noteFound, c.combinationNote);

        // Every code starts under "Code as:", the drug column being as wide as the longest drug.
        std::vector<Word> words = PdfWords(pdf_.outputFile);
        // The first "Code" is the heading's "Code as:", because the heading comes before the rows
        // and the later note line.
        const Word* heading = Find(words, "Code");
        ASSERT_TRUE(heading);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            std::string first = c.rows[i].second.substr(0, c.rows[i].second.find(' '));
            // Counts earlier rows whose code starts with the same word. For FOLFOX4's fourth row,
            // "Chemotherapy" has appeared twice before, so the search asks for match 2.
            int nth = 0;
            for (size_t j = 0; j < i; ++j)
                if (c.rows[j].second.rfind(first, 0) == 0) ++nth;
            const Word* code = Find(words, first, nth);
            ASSERT_TRUE(code) << first;
            EXPECT_NEAR(code->xMin, heading->xMin, 1.0) << first;
        }
        // Header and notes are smaller than the rows; the labels are bold.
        const Word* drug = Find(words, c.rows[0].first);
        const Word* header = Find(words, "Tarvio");
        // "treatment" is first printed in the closing note line.
        const Word* notes = Find(words, "treatment");
        ASSERT_TRUE(drug && header && notes);
        EXPECT_LT(header->height, notes->height);
        EXPECT_LT(notes->height, drug->height);
        EXPECT_EQ(Runs(*window.GetPrintBuffer(), IsBold),
                  (std::vector<std::string>{"Regimen:", "Drug:", "Code as:"}));
    }
}

TEST_F(Printing, CancellingThePrinterDialogPrintsNothing) {
    TfrmDrug drug(nullptr, false, "cisplatin");
    TfrmRegimen regimen(nullptr, "FOLFOX4");
    // The casts give the initializer list a single element type.
    for (QWidget* window : {static_cast<QWidget*>(&drug), static_cast<QWidget*>(&regimen)}) {
        pdf_.printerAnswers.push_back(false);
        Print(*window);
    }
    EXPECT_EQ(pdf_.OfKind(Question::Printer).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(pdf_.outputFile));
    // An empty print buffer shows that the record is not composed when the dialog is cancelled.
    EXPECT_TRUE(drug.GetPrintBuffer()->toPlainText().isEmpty());
    EXPECT_TRUE(regimen.GetPrintBuffer()->toPlainText().isEmpty());
    EXPECT_TRUE(pdf_.Reports().empty());
}

TEST_F(Printing, APrinterThatCannotStartIsReportedNotPassedOffAsPrinted) {
    // A file inside a folder that does not exist makes the PDF printer fail to start.
    pdf_.outputFile = dir_ / "no such folder/record.pdf";
    TfrmDrug drug(nullptr, false, "cisplatin");
    TfrmRegimen regimen(nullptr, "FOLFOX4");
    pdf_.printerAnswers = {true, true};
    Print(drug);
    Print(regimen);

    std::vector<Question> reports = pdf_.Reports();
    ASSERT_EQ(reports.size(), 2u);
    // Both windows report the same message; callpath names the handler that raised it.
    QString expected = "The record could not be printed on \"" +
                       QString::fromStdString(pdf_.outputFile) + "\".";
    EXPECT_EQ(reports[0].text, expected);
    EXPECT_EQ(reports[0].callpath, "OnPrintCurrentRecord() of TfrmDrug");
    EXPECT_EQ(reports[1].text, expected);
    EXPECT_EQ(reports[1].callpath, "OnPrintClick() of TfrmRegimen");
    EXPECT_FALSE(std::filesystem::exists(pdf_.outputFile));
}

} // namespace
} // namespace tvformstest
