/*
 * The drug search results window: it builds nine read-only field boxes with their labels and two
 * hidden template boxes, runs the drug search in its constructor, and shows itself only when the
 * search matched or a regimen window asked for it. On show, SetUp fills in the sentence, the first
 * record and the match list. LoadRecord loads the current match's record into the boxes, marks the
 * matched text and scrolls each box to its top. Marking depends on BoxForm and BoxText giving line
 * breaks the same one-character form, so that offsets found in the text are cursor positions in
 * the box. A right click decides which box Copy and Select All act on, and a File menu item opens
 * a regimen window for the current drug, which this window deletes when it is replaced or when
 * this window goes.
 */
#include "tvFrmDrugResults.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "tvFrmRegimenResults.h"
#include "tvappstate.h"
#include "tvdialogs.h"
#include "tvdrugrecord.h"
#include "tvdrugregimens.h"
#include "tvasciitext.h"
#include "tvforms.h"
#include "tvqt.h"

namespace {

// The class name that is added to the call path of each error reported here and is passed to the
// frame's look.
constexpr const char* kClass = "TfrmDrug";

// The box shows CR LF and a lone CR as one line break, as the toolkit does; texts searched in
// the box are brought to the same form, so that offsets stay those of the box.
KxString BoxForm(const KxString& sText) {
    std::string text;
    const char* p = sText.GetCString();
    for (; *p != '\0'; ++p) {
        if (*p == '\r') {
            text += '\n';
            // A CR LF pair becomes a single '\n': "a\r\nb" comes out as "a\nb", three characters,
            // because the LF is skipped.
            if (p[1] == '\n') ++p;
        } else {
            text += *p;
        }
    }
    return KxString(text.c_str());
}

// The box's text as it counts characters: one per line break.
KxString BoxText(const QTextEdit& box) {
    // The raw text keeps paragraph and line separators where the document breaks lines; mapping
    // them to '\n' keeps one character per break, so that positions in this string match cursor
    // positions.
    QString raw = box.document()->toRawText();
    for (QChar& c : raw)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
    return TvFromQt(raw);
}

// The font and text colour of a template box, used both to insert plain text and to mark matches.
QTextCharFormat TemplateFormat(const QTextEdit& box) {
    QTextCharFormat format;
    format.setFont(box.font());
    format.setForeground(box.palette().color(QPalette::Text));
    return format;
}

// The names, captions, fonts, sentence positions, navigation buttons and step labels that the
// shared results frame works from for drug results.
TvResultsLook DrugLook() {
    return TvResultsLook{
        .sClass = kClass,
        .sObjectName = "frmDrug",
        .sTitle = "Drug Search Results",
        .sSentenceFont = "Arial",
        .sYourSearch = "Your search for \"",
        .sSearchedName = "lblDrugSearched",
        .sSearched = "Drug",
        .sFound = "\" found ",
        .aSentenceLeft = {64, 162, 196, 242, 255},
        .iNumberGap = 2,
        .aButtonNames = {"tbnFirstRecord", "tbnPreviousRecord", "tbnNextRecord", "tbnLastRecord"},
        .sListName = "ddlDrugMatches",
        .listFont = TvFont("Arial", 12),
        .currentRecordFont = TvFont("Arial", 12, true),
        .iPanelWidth = 641,
        .aMoveLabels = {"OnFirstClick()", "OnPreviousClick()", "OnNextClick()", "OnLastClick()",
                        "OnDrugMatchesChange()", "OnKeyDown()"},
        .aHandlerLabels = {"tbnFirstClick()", "tbnPreviousClick()", "tbnNextClick()",
                           "tbnLastClick()", "ddlDrugMatchesChange()", "OnShow()"},
    };
}

} // namespace

TfrmDrug::TfrmDrug(QWidget* pOwner, bool bCalledFromRegimen, KxString sSearchText)
    : TvResultsFrame(DrugLook()), m_calledFromRegimen(bCalledFromRegimen) {
    // The application owns the window; the owner only says who asked for it.
    (void)pOwner;
    BuildControls();

    // The search keeps its own copy of the text and the matches; NoMatches, GetSearchText and
    // GetMatches all read from it.
    m_search = std::make_unique<TvDrugSearch>(sSearchText, TvReporter());
    // A colour failure is reported and construction goes on, so the window still searches and can
    // still show.
    try {
        SetColors();
    } catch (KxException& e) {
        e.AddCallpath("Constructor", kClass);
        Report(e);
    }
    m_search->SearchData();
    // A search with no matches leaves the window hidden, unless a regimen window asked for it.
    if (!NoMatches() || m_calledFromRegimen) show();
}

// m_regimens is a QPointer, so a regimen window that has already gone leaves it null, and this
// delete then does nothing.
TfrmDrug::~TfrmDrug() { delete m_regimens.data(); }

TfrmRegimen* TfrmDrug::GetRegimenWindow() const { return m_regimens.data(); }

bool TfrmDrug::NoMatches() const { return m_search->HasNoMatches(); }
const KxString& TfrmDrug::GetSearchText() const { return m_search->GetSearchText(); }
const KxVector<TfrmDrug::MatchedRecords>& TfrmDrug::GetMatches() const {
    return m_search->GetMatches();
}

QTextEdit* TfrmDrug::GetFieldBox(int iCopyTarget) const {
    // An index outside the boxes gives null, and MarkMatches skips any field whose box this
    // rejects.
    return iCopyTarget >= 0 && iCopyTarget < kBoxCount ? m_boxes[iCopyTarget] : nullptr;
}

// ---- controls --------------------------------------------------------------------------------

void TfrmDrug::BuildControls() {
    // Copy in the frame's popup menu gets a separator above it and shows Ctrl+C as its shortcut.
    popMenu->insertSeparator(popMenuCopy);
    popMenuCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));

    // The item goes into the File menu just before Print.
    QAction* regimens = new QAction("Regimens With This Drug...", mitFile);
    regimens->setObjectName("mitFileRegimens");
    mitFile->insertAction(mitFilePrint, regimens);
    connect(regimens, &QAction::triggered, this, &TfrmDrug::mitFileRegimensClick);

    using Box = TvDrugBox;
    // The arguments are label left and top, then box left, top, width and height: the generic name
    // label sits at (68, 88) and its box at (152, 88), 169 by 45.
    edtGenericName = MakeFieldBox(Box::GenericName, "edtGenericName", 68, 88, 152, 88, 169, 45);
    edtBrandNames = MakeFieldBox(Box::BrandNames, "edtBrandNames", 63, 138, 152, 138, 169, 45);
    edtCategory = MakeFieldBox(Box::Category, "edtCategory", 353, 88, 408, 88, 121, 45);
    edtSubcategory =
        MakeFieldBox(Box::Subcategory, "edtSubcategory", 332, 138, 408, 138, 121, 45);
    edtAbbreviations =
        MakeFieldBox(Box::Abbreviations, "edtAbbreviations", 62, 188, 152, 188, 169, 45);
    edtNSCNumber = MakeFieldBox(Box::NSCNumber, "edtNSCNumber", 332, 188, 408, 188, 121, 45);
    edtPrimarySites =
        MakeFieldBox(Box::PrimarySites, "edtPrimarySites", 71, 238, 152, 238, 377, 45);
    edtChemicalName =
        MakeFieldBox(Box::ChemicalName, "edtChemicalName", 59, 288, 152, 288, 377, 63);
    edtRemarks = MakeFieldBox(Box::Remarks, "edtRemarks", 96, 356, 152, 356, 377, 97);

    // Templates of the marked and the plain characters.
    auto hidden = [&](const char* name, const QFont& font) {
        // The template boxes are never shown; TemplateFormat only reads their font and colours:
        // edtHighlightColor supplies the marks, edtRestoreFonts the plain text.
        QTextEdit* box = new QTextEdit(m_client);
        box->setObjectName(name);
        box->setFont(font);
        box->setReadOnly(true);
        box->hide();
        return box;
    };
    edtHighlightColor = hidden("edtHighlightColor", TvFont("Arial", 12));
    edtRestoreFonts = hidden("edtRestoreFonts", TvFont("Arial", 12));
}

QTextEdit* TfrmDrug::MakeFieldBox(TvDrugBox which, const char* sName, int iLabelLeft,
                                  int iLabelTop, int iLeft, int iTop, int iWidth, int iHeight) {
    const int index = static_cast<int>(which);
    QTextEdit* box = new QTextEdit(m_client);
    box->setObjectName(sName);
    box->setFont(TvFont("Arial", 12, true));
    box->setReadOnly(true);
    box->setUndoRedoEnabled(false);
    box->setAcceptRichText(false);
    // The vertical scroll bar is always on and the horizontal one always off, so long text wraps
    // and the box scrolls down.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFocusPolicy(Qt::ClickFocus);
    box->viewport()->setCursor(Qt::ArrowCursor);
    box->setGeometry(iLeft, iTop, iWidth, iHeight);
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    FollowKeys(box);
    // The filter on the viewport lets eventFilter see right-button releases and so learn the box
    // that Copy acts on.
    box->viewport()->installEventFilter(this);
    connect(box, &QTextEdit::customContextMenuRequested, this,
            [this, box](const QPoint& position) { FieldBoxContextMenu(box, position); });

    QLabel* label = new QLabel(m_client);
    // The label's name comes from the box's name: "edtGenericName" drops "edt" and becomes
    // "lblGenericName".
    label->setObjectName(QString("lbl") + QString(sName).mid(3));
    label->setTextFormat(Qt::PlainText);
    label->setFont(TvFont("Arial", 12, true));
    label->setText(kDrugBoxes[index].label);
    label->move(iLabelLeft, iLabelTop);
    label->adjustSize();

    m_boxes[index] = box;
    m_fieldLabels[index] = label;
    return box;
}

// ---- showing a record ------------------------------------------------------------------------

void TfrmDrug::SetColors() {
    KX_TRY
        SetFrameColors();
        // The colours are read again on each call, so running SetColors once more applies a
        // changed colour set.
        QColor text = TvColor(AppColors[ColorRole::Text]);
        QColor labelColor = TvColor(AppColors[ColorRole::Label]);
        QColor highlight = TvColor(AppColors[ColorRole::Highlight]);
        QColor window = TvColor(AppColors[ColorRole::Window]);
        for (QTextEdit* box : m_boxes) {
            TvSetColor(box, {QPalette::Base}, window);
            TvSetColor(box, {QPalette::Text}, text);
        }
        // The plain template gets the boxes' colours, so restored text looks like the rest of the
        // box.
        TvSetColor(edtRestoreFonts, {QPalette::Base}, window);
        TvSetColor(edtRestoreFonts, {QPalette::Text}, text);
        for (QLabel* l : m_fieldLabels) TvSetColor(l, {QPalette::WindowText}, labelColor);
        // The highlight colour becomes the text colour of the mark template, and so the colour of
        // marked words.
        TvSetColor(edtHighlightColor, {QPalette::Text}, highlight);
    KX_CATCH_STD("SetColors()", kClass)
}

void TfrmDrug::FormShow() { SetUp(); }

void TfrmDrug::SetUp() {
    try {
        const KxVector<MatchedRecords>& matches = GetMatches();
        // With no matches there is nothing to show, and the sentence, boxes and list are left as
        // they are.
        if (matches.empty()) return;
        ShowSentence(GetSearchText(), matches.GetCount());
        ShowFirst(matches.GetCount());
        SetUpDrugMatchesBox();
        ddlMatches->setFocus();
        // The blocker keeps the change signal from firing while index 0 is selected.
        QSignalBlocker quiet(ddlMatches);
        ddlMatches->setCurrentIndex(0);
    } catch (KxException& e) {
        e.AddCallpath("SetUp()", kClass);
        Report(e);
    }
}

void TfrmDrug::SetUpDrugMatchesBox() {
    KX_TRY
        QSignalBlocker quiet(ddlMatches);
        ddlMatches->clear();
        const KxVector<MatchedRecords>& matches = GetMatches();
        // Each entry names its drug, so that one can be picked from the list; a list that
        // cannot name them still leads to every match.
        std::vector<std::string> generics;
        try {
            // When the names cannot be read, generics stays empty and the entries show only
            // numbers and words.
            generics = ReadGenericNames(*m_search);
        } catch (KxException& e) {
            e.AddCallpath("SetUpDrugMatchesBox()", kClass);
            Report(e);
        }
        // Every record matches the word that lists them all: its words say nothing.
        const bool bWordsSayNothing = GetSearchText() == kGetAllRecords;
        QStringList items;
        items.reserve(matches.GetCount());
        for (int32_t i = 0; i < matches.GetCount(); ++i) {
            KxString item;
            // Entries count from 1: the first match reads "1: NAME  "WORD1", "WORD2"".
            item << static_cast<int32_t>(i + 1) << ": ";
            if (static_cast<size_t>(i) < generics.size()) item << generics[i].c_str();
            if (!bWordsSayNothing) {
                // The two-space gap is written only after a name, so an entry without a name has
                // no leading spaces.
                if (static_cast<size_t>(i) < generics.size()) item << "  ";
                bool first = true;
                for (const char* word : matches.At(i).MatchedWords) {
                    if (!first) item << ", ";
                    item << "\"" << word << "\"";
                    first = false;
                }
            }
            items.append(TvToQt(item));
        }
        ddlMatches->addItems(items);
    KX_CATCH_STD("SetUpDrugMatchesBox()", kClass)
}

void TfrmDrug::SetBoxText(QTextEdit* pBox, const KxString& sText) {
    QTextCursor cursor(pBox->document());
    cursor.select(QTextCursor::Document);
    // Replacing the whole document with the plain format means no mark from the previous record
    // carries over into the new text.
    cursor.insertText(TvToQt(BoxForm(sText)), TemplateFormat(*edtRestoreFonts));
}

QTextEdit* TfrmDrug::BoxOfField(int16_t wField) const {
    return GetFieldBox(static_cast<int>(TvDrugBoxOfField(wField)));
}

void TfrmDrug::LoadRecord() {
    try {
        const MatchedRecords& match = GetMatches().At(GetCurrentIndex());
        TvDrugRecord record;
        try {
            // When loading fails, the boxes the record reached before the failure are still shown;
            // the error is then passed up to be reported here.
            record.Load(m_search->GetDataFileName(), match.RecordNumber);
        } catch (KxException&) {
            ShowBoxes(record);
            throw;
        }
        ShowBoxes(record);
        // Marking comes after the text is in place, and scrolling to the top comes after marking.
        MarkMatches();
        ShowFromTheTop();
    } catch (KxException& e) {
        e.AddCallpath("LoadRecord()", kClass);
        Report(e);
    }
    // Also after a failure, so that the list and the buttons agree with the current index and
    // keep the navigation in range.
    UpdateNavigation();
}

// The boxes the record filled; a record that failed to load leaves the others as they were.
// Once a box shows this record, the window stands on it, failure or not.
void TfrmDrug::ShowBoxes(const TvDrugRecord& record) {
    // A record that was never reached changes nothing, and the window goes on showing the previous
    // record.
    if (!record.WasReached()) return;
    // Clearing the marks in every box stops a box that this record does not fill from keeping the
    // last record's marks.
    RestoreFieldsFont();
    for (int b = 0; b < kBoxCount; ++b) {
        TvDrugBox box = static_cast<TvDrugBox>(b);
        if (record.IsFilled(box)) SetBoxText(m_boxes[b], record.GetText(box));
    }
    RecordShown();
}

// A box keeps its scroll position when its text is replaced; a new record starts at its first
// line, or the line and the mark at the top would be cut off.
void TfrmDrug::ShowFromTheTop() {
    for (QTextEdit* box : m_boxes) {
        box->moveCursor(QTextCursor::Start);
        box->verticalScrollBar()->setValue(0);
        box->horizontalScrollBar()->setValue(0);
    }
}

void TfrmDrug::RestoreFieldsFont() {
    KX_TRY
        QTextCharFormat plain = TemplateFormat(*edtRestoreFonts);
        for (QTextEdit* box : {edtGenericName, edtBrandNames, edtAbbreviations, edtChemicalName,
                               edtPrimarySites, edtRemarks, edtCategory, edtNSCNumber,
                               edtSubcategory}) {
            QTextCursor cursor(box->document());
            cursor.select(QTextCursor::Document);
            cursor.setCharFormat(plain);
            // Setting the current format as well keeps text inserted later at the cursor from
            // taking the mark format.
            box->setCurrentCharFormat(plain);
        }
    KX_CATCH_STD("RestoreFieldsFont()", kClass)
}

void TfrmDrug::MarkMatches() {
    KX_TRY
        const MatchedRecords& match = GetMatches().At(GetCurrentIndex());
        for (int16_t field : match.FieldNumbers)
            if (QTextEdit* box = BoxOfField(field)) ChangeText(box);
    KX_CATCH_STD("MarkMatches()", kClass)
}

void TfrmDrug::ChangeText(QTextEdit* pBox) {
    KX_TRY
        const MatchedRecords& match = GetMatches().At(GetCurrentIndex());
        // Both texts are uppercased, so the match ignores case, and both are in box form, so
        // positions are box positions.
        KxString text = TvUppercased(BoxText(*pBox));
        KxString phrase = TvUppercased(BoxForm(GetSearchText()));
        QTextCharFormat mark = TemplateFormat(*edtHighlightColor);
        for (const char* word : match.MatchedWords) {
            // The whole search text where the box holds it, otherwise the matched word.
            KxString pattern = phrase;
            // The whole phrase is tried first for each matched word. With the search "FOLIC ACID"
            // and a box that holds it, the whole phrase is marked; otherwise FOLIC and ACID are
            // each marked wherever they appear.
            int32_t position = text.Find(pattern);
            if (position < 0) {
                pattern = TvUppercased(BoxForm(word));
                position = text.Find(pattern);
            }
            int32_t length = pattern.GetLength();
            // An empty pattern is found where it is looked for and marks nothing.
            if (length == 0) continue;
            while (position >= 0) {
                QTextCursor cursor(pBox->document());
                cursor.setPosition(position);
                cursor.setPosition(position + length, QTextCursor::KeepAnchor);
                cursor.setCharFormat(mark);
                // The next search starts after the marked text, so occurrences do not overlap:
                // "AA" in "AAA" marks only the first two letters.
                position = text.Find(pattern, position + length);
            }
        }
    KX_CATCH_STD("ChangeText", kClass)
}

// ---- event handlers --------------------------------------------------------------------------

bool TfrmDrug::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // A right release over a box's viewport makes that box the target of the popup menu's Copy
        // and Select All.
        for (int i = 0; i < kBoxCount; ++i)
            if (watched == m_boxes[i]->viewport()) m_copyTarget = static_cast<int16_t>(i);
    }
    return TvResultsFrame::eventFilter(watched, event);
}

void TfrmDrug::FieldBoxContextMenu(QTextEdit* pBox, const QPoint& position) {
    // The menu may open on the press, before the release that names the box.
    for (int i = 0; i < kBoxCount; ++i)
        if (m_boxes[i] == pBox) m_copyTarget = static_cast<int16_t>(i);
    popMenu->popup(pBox->viewport()->mapToGlobal(position));
}

// m_copyTarget indexes m_boxes directly and is set by a right click or by FieldBoxContextMenu.
void TfrmDrug::popMenuCopyClick() { m_boxes[m_copyTarget]->copy(); }

void TfrmDrug::popMenuSelectAllClick() { m_boxes[m_copyTarget]->selectAll(); }

void TfrmDrug::PrintCurrentRecord() { TvPrintDrug(this); }

void TfrmDrug::mitFileRegimensClick() {
    try {
        // With no matches there is no current record to look up.
        if (GetMatches().empty()) return;
        const int16_t wRecord = GetMatches().At(GetCurrentIndex()).RecordNumber;
        TvDrugNames names = ReadDrugRecordNames(m_search->GetDataFileName(), wRecord);
        KxVector<TvRegimenMatch> regimens =
            FindRegimensWithDrug(InDataDirectory(RegimenDataFile), names.names, TvReporter());
        // When no regimen lists the drug, a message names its generic name and no window opens.
        if (regimens.empty()) {
            KxString message("No regimen in the data set lists ");
            message << names.generic.c_str() << ".";
            TvDialogs().MessageBox(this, TvToQt(message), "No Regimens", TvMbOk, TvMbIconNone);
            return;
        }
        // Any earlier regimen window is deleted first, so this window has at most one open.
        delete m_regimens.data();
        m_regimens = new TfrmRegimen(this, KxString(names.generic.c_str()), std::move(regimens));
        // The new regimen window is placed over this one and made active.
        TvPlaceOver(*m_regimens, *this);
        m_regimens->activateWindow();
    } catch (KxException& e) {
        e.AddCallpath("mitFileRegimensClick()", kClass);
        Report(e);
    }
}

