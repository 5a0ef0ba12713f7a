// "Print Current Record" of the results windows: the composed print text goes into the window's
// hidden print buffer, the labels bold and the header and notes smaller, and the buffer is
// printed on the printer the user picks. A PDF file is a printer like any other here, so
// printing needs no print server.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <vector>

#include "kxexception.h"
#include "tvFrmDrugResults.h"
#include "tvFrmRegimenResults.h"
#include "tvapplication.h"
#include "tvdialogs.h"
#include "tvforms.h"
#include "tvprinttext.h"
#include "tvqt.h"

namespace {

constexpr const char* kDrugClass = "TfrmDrug";
constexpr const char* kRegimenClass = "TfrmRegimen";

// The buffer's font was sized in pixels of a 96-dot screen; a printer lays text out in points,
// so the same size is taken in points (13 pixels make 10 points, rounded as the screen font
// dialog rounds them).
constexpr int kScreenDpi = 96;
constexpr int kPointsPerInch = 72;
// Tab stops half an inch apart, in the 96-dot units the document layout scales to the printer.
constexpr int kTabStopDistance = kScreenDpi / 2;

int PrintPointSize() {
    return (kPrintFontPixelHeight * kPointsPerInch + kScreenDpi / 2) / kScreenDpi;
}

QFont PrintFont() {
    QFont font = TvFont(kPrintFontFamily, kPrintFontPixelHeight);
    font.setPointSize(PrintPointSize());
    return font;
}

void SelectRun(QTextCursor& cursor, const TvPrintRun& run) {
    cursor.setPosition(run.lStart);
    cursor.setPosition(run.lStart + run.lLength, QTextCursor::KeepAnchor);
}

// Gives the label's characters the style bold, and only bold.
void MakeBold(QTextCursor& cursor, const TvPrintRun& run, const char* sClass) {
    KX_TRY
        SelectRun(cursor, run);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setFontItalic(false);
        format.setFontUnderline(false);
        format.setFontStrikeOut(false);
        cursor.mergeCharFormat(format);
    KX_CATCH_STD("MakeBold()", sClass)
}

void MakeSmaller(QTextCursor& cursor, const TvPrintRun& run, int iPointsSmaller) {
    SelectRun(cursor, run);
    QTextCharFormat format;
    format.setFontPointSize(PrintPointSize() - iPointsSmaller);
    cursor.mergeCharFormat(format);
}

// The text into the buffer in the print font, then the runs in their order.
void FillPrintBuffer(QTextEdit& rdtPrint, const TvPrintText& print, const char* sClass) {
    QFont font = PrintFont();
    rdtPrint.setFont(font);
    rdtPrint.setTabStopDistance(kTabStopDistance);
    rdtPrint.setPlainText(TvToQt(print.text.GetCString()));
    QTextDocument* document = rdtPrint.document();
    document->setDefaultFont(font);

    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat plain;
    plain.setFont(font);
    plain.setForeground(Qt::black);
    cursor.setCharFormat(plain);

    for (const TvPrintRun& run : print.runs) {
        switch (run.style) {
        case TvPrintStyle::Label: MakeBold(cursor, run, sClass); break;
        case TvPrintStyle::Header: MakeSmaller(cursor, run, kPrintHeaderPointsSmaller); break;
        case TvPrintStyle::Notes: MakeSmaller(cursor, run, kPrintNotesPointsSmaller); break;
        }
    }
}

// Asks for a printer; unless the user cancels, fills the buffer and prints its whole content.
// A printer that cannot be started is a failure, not a printout.
void PrintOnChosenPrinter(QWidget* pWindow, QTextEdit& rdtPrint, const TvPrintText& print,
                          const char* sClass) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(TvToQt(print.title.GetCString()));
    if (!TvDialogs().ChoosePrinter(pWindow, printer)) return;

    FillPrintBuffer(rdtPrint, print, sClass);
    rdtPrint.document()->print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        QString target = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                                       : printer.printerName();
        KxGenerateException("The record could not be printed on \"%s\".", "Print Current Record",
                            TvFromQt(target).GetCString());
    }
}

void OnPrintCurrentRecord(TfrmDrug& window) {
    KX_TRY
        // What the boxes show, which is what the user sees and prints.
        TvDrugPrintFields fields;
        for (int b = 0; b < kDrugBoxCount; ++b)
            fields[static_cast<TvDrugBox>(b)] = TvFromQt(window.GetFieldBox(b)->toPlainText());
        PrintOnChosenPrinter(&window, *window.GetPrintBuffer(), TvDrugPrintText(fields),
                             kDrugClass);
    KX_CATCH_STD("OnPrintCurrentRecord()", kDrugClass)
}

void OnPrintClick(TfrmRegimen& window) {
    KX_TRY
        std::vector<TvRegimenPrintRow> rows;
        const KxVector<QLineEdit*>& drugs = window.GetDrugBoxes();
        const KxVector<QTextEdit*>& codes = window.GetCodeBoxes();
        for (int32_t i = 0; i < drugs.GetCount() && i < codes.GetCount(); ++i)
            rows.push_back(TvRegimenPrintRow{TvFromQt(drugs[i]->text()),
                                             TvFromQt(codes[i]->toPlainText())});
        const QLabel* note = window.GetNote();
        TvPrintText print = TvRegimenPrintText(
            TvFromQt(window.GetMatchesBox()->currentText()), rows,
            TvFromQt(window.GetNote2()->text()), TvFromQt(note->text()), !note->isHidden());
        PrintOnChosenPrinter(&window, *window.GetPrintBuffer(), print, kRegimenClass);
    KX_CATCH_STD("OnPrintClick()", kRegimenClass)
}

} // namespace

// A failure goes to the toolkit's report, as one escaping a menu handler would.
void TvPrintDrug(QWidget* pWindow) {
    TvRunHandler([pWindow] {
        if (auto* window = qobject_cast<TfrmDrug*>(pWindow)) OnPrintCurrentRecord(*window);
    });
}

void TvPrintRegimen(QWidget* pWindow) {
    TvRunHandler([pWindow] {
        if (auto* window = qobject_cast<TfrmRegimen*>(pWindow)) OnPrintClick(*window);
    });
}
