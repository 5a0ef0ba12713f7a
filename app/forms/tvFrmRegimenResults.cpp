/*
 * Shows the regimens a search found, or those handed in for one drug, one regimen at a time. Both
 * constructors build the fixed controls and show the window only when there are matches. FormShow
 * runs Setup, which fills the sentence and the numbered match list. LoadRecord splits the current
 * regimen's drug list and code list into rows. It rebuilds the rows through SetupRegimenScrollBox
 * and then re-spaces them by their real heights in RefreshRegimenScrollBox, which also sizes the
 * scroll box and restacks the notes under it. An event filter on the rows opens a drug window on a
 * left click and, on a right click, copies the selection and remembers the box for the pop-up
 * menu.
 */
#include "tvFrmRegimenResults.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <string>

#include "kxtokenizer.h"
#include "tvFrmDrugResults.h"
#include "tvappstate.h"
#include "tvasciitext.h"
#include "tvforms.h"
#include "tvqt.h"

namespace {

// The class name handed to every error report made here.
constexpr const char* kClass = "TfrmRegimen";

// The scroll box grows by one row height up to eight rows (less where the notes under it need
// the room), then scrolls.
constexpr int kScrollBoxLeft = 56;
constexpr int kScrollBoxTop = 122;
constexpr int kScrollBoxWidth = 518;
constexpr int kScrollBoxEmptyHeight = 9;
constexpr int kScrollBoxMaxHeight = 265;
// The row pitch used when rows are first laid out. RefreshRegimenScrollBox later re-spaces them by
// the real code box heights plus kRowGap.
constexpr int kRowHeight = 32;
constexpr int kRowBoxTop = 8;
constexpr int kDrugBoxLeft = 8;
constexpr int kBoxWidth = 190;
constexpr int kBoxHeight = 21;
// The code column keeps this much room to the scroll box's right edge.
constexpr int kCodeBoxRightRoom = 28;
// Each comma-separated code part after the first adds this much. For example, "A,B,C" gives 21 +
// 15 + 15 = 51.
constexpr int kExtraCodeHeight = 15;
constexpr int kRowGap = 8;
constexpr int kLabelGap = 7;
// A combination needs this many drugs coded as chemotherapy.
constexpr int kCombinationCount = 2;

// Text in whatever role the widget draws it with.
void SetTextColor(QWidget* widget, ColorRole role) {
    // All three roles are set, because labels draw with WindowText, edit boxes with Text and
    // buttons with ButtonText.
    TvSetColor(widget, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText},
               TvColor(AppColors[role]));
}

// Plain text keeps an & or < in the caption literal; adjustSize fits the label to its caption.
QLabel* MakeLabel(QWidget* parent, const char* sName, const QString& caption, int iLeft, int iTop,
                  bool bold = false) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(sName);
    label->setFont(TvFont("MS Sans Serif", 13, bold));
    label->setTextFormat(Qt::PlainText);
    label->move(iLeft, iTop);
    label->adjustSize();
    return label;
}

// The row box's whole text and its selection, both as the box counts characters.
QString WholeText(QWidget* box) {
    // A widget that is neither a line box nor a rich box gives an empty string.
    if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
    if (auto* rich = qobject_cast<QTextEdit*>(box)) return rich->toPlainText();
    return QString();
}

QString SelectedText(QWidget* box) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) return line->selectedText();
    // The fragment gives line breaks as line feeds, where the cursor's own text would give
    // paragraph separators.
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        return rich->textCursor().selection().toPlainText();
    return QString();
}

// The settings from which the shared results frame builds the sentence, the navigation buttons and
// the match list for this window.
TvResultsLook RegimenLook() {
    return TvResultsLook{
        .sClass = kClass,
        .sObjectName = "frmRegimen",
        .sTitle = "Regimen Search Results",
        .sSentenceFont = "MS Sans Serif",
        .sYourSearch = "Your search for  \"",
        .sSearchedName = "lblRegimenSearched",
        .sSearched = "Regimen",
        .sFound = "\" found",
        .aSentenceLeft = {80, 183, 246, 290, 302},
        .iNumberGap = 3,
        .aButtonNames = {"tbnFirst", "tbnPrev", "tbnNext", "tbnLast"},
        .sListName = "ddlRegimenMatches",
        .listFont = TvFont("MS Sans Serif", 11),
        .currentRecordFont = TvFont("MS Sans Serif", 13, true),
        .iPanelWidth = 638,
        .aMoveLabels = {"OnFirstClick()", "OnPrevClick()", "OnNextClick()", "OnLastClick()",
                        "OnRegimenMatchesChange()", "FormKeyDown()"},
        .aHandlerLabels = {},
    };
}

} // namespace

TfrmRegimen::TfrmRegimen(QWidget* pOwner, KxString sSearchText)
    : TvResultsFrame(RegimenLook()), m_owner(pOwner), m_search(sSearchText, TvReporter()) {
    BuildControls();
    m_search.BuildIgnoreVector();
    m_search.SearchData();
    SetColors();
    // When there are no matches the window stays hidden, and the caller can learn this from
    // NoMatches.
    if (!NoMatches()) show();
}

TfrmRegimen::TfrmRegimen(QWidget* pOwner, KxString sGenericName,
                         KxVector<TvRegimenMatch> regimens)
    : TvResultsFrame(RegimenLook()), m_owner(pOwner), m_search(sGenericName, TvReporter()),
      m_ofDrug(true) {
    BuildControls();
    // The drug links strip the same phrases as after a search.
    m_search.BuildIgnoreVector();
    // No search is run; the list handed in becomes the matches as it stands.
    m_search.GetMatches() = std::move(regimens);
    SetColors();
    if (!NoMatches()) show();
}

// The guard reads null if the drug window is already gone, and deleting null does nothing.
TfrmRegimen::~TfrmRegimen() { delete DrugWindow.data(); }

bool TfrmRegimen::NoMatches() const { return m_search.HasNoMatches(); }

TfrmDrug* TfrmRegimen::GetDrugWindow() const { return DrugWindow.data(); }

// What both ways of opening the window build: after a search, or with a drug's regimens.
void TfrmRegimen::BuildControls() {
    setFont(TvFont("MS Sans Serif", 11));
    lblRegimenConsists =
        MakeLabel(m_client, "lblRegimenConsists", "This regimen consists of:", 64, 98, true);
    lblCodeAs = MakeLabel(m_client, "lblCodeAs", "Code as:", 376, 98, true);

    sbxRegimen = new QScrollArea(m_client);
    sbxRegimen->setObjectName("sbxRegimen");
    sbxRegimen->setGeometry(kScrollBoxLeft, kScrollBoxTop, kScrollBoxWidth,
                            kScrollBoxEmptyHeight);
    sbxRegimen->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    sbxRegimen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbxRegimen->setFocusPolicy(Qt::NoFocus);
    // The rows widget follows the viewport's width. Its scrollable height comes from the minimum
    // height that RefreshRegimenScrollBox sets.
    sbxRegimen->setWidgetResizable(true);
    m_rows = new QWidget;
    m_rows->setObjectName("sbxRegimenRows");
    sbxRegimen->setWidget(m_rows);

    // The positions of the notes are only a starting point; RestackLabels moves them under the
    // scroll box as it grows.
    lblMoreInfo = MakeLabel(m_client, "lblMoreInfo", "Click on drug name for more info", 64, 138);
    QFont italic = lblMoreInfo->font();
    italic.setItalic(true);
    lblMoreInfo->setFont(italic);
    lblMoreInfo->adjustSize();
    lblNote2 = MakeLabel(m_client, "lblNote2",
                         "Code this regimen in each of the treatment fields shown above.", 64, 156);
    lblNote = MakeLabel(m_client, "lblNote",
                        "Note: if two or more drugs are coded as chemotherapy, use code 03, "
                        "combination chemotherapy",
                        64, 177);
    // The note wraps inside 407 pixels over two lines. It stays hidden until a regimen has enough
    // chemotherapy rows.
    lblNote->setWordWrap(true);
    lblNote->setGeometry(64, 177, 407, 32);
    lblNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblNote->hide();

    // A hidden box holding the text that the Copy menu item puts on the clipboard.
    edtCopy = new QLineEdit(m_client);
    edtCopy->setObjectName("edtCopy");
    edtCopy->hide();
}

void TfrmRegimen::PrintCurrentRecord() { TvPrintRegimen(this); }

void TfrmRegimen::SetColors() {
    KX_TRY
        SetFrameColors();
        for (QLabel* label : {lblRegimenConsists, lblCodeAs, lblMoreInfo, lblNote, lblNote2})
            SetTextColor(label, ColorRole::Label);
    KX_CATCH_STD("SetColors()", kClass)
}

void TfrmRegimen::FormShow() { Setup(); }

void TfrmRegimen::Setup() {
    try {
        const KxVector<MatchedRecord>& matches = GetMatches();
        int32_t lCount = static_cast<int32_t>(matches.size());
        ShowSentence(m_search.GetSearchText(), lCount);
        // For a drug's regimens the frame's sentence is reworded. The searched name is then moved
        // to sit right after the new prefix, overlapping it by one pixel.
        if (m_ofDrug) {
            // Regimens with "GENERIC": N
            lblYourSearch->setText("Regimens with \"");
            lblFound->setText("\":");
            lblResults->setText(QString());
            lblYourSearch->adjustSize();
            lblSearched->move(lblYourSearch->x() + lblYourSearch->width() - 1, lblSearched->y());
            LayOutSentence();
        }

        ShowFirst(lCount);
        if (!matches.empty()) {
            SetupRegimenMatchBox();
            ddlMatches->setFocus();
            // Blocked so that selecting the first entry raises no change signal from the list.
            QSignalBlocker quiet(ddlMatches);
            ddlMatches->setCurrentIndex(0);
        }
    } catch (KxException& e) {
        Report(e, "Setup()");
    }
}

// Entries are numbered from 1. For example, the third regimen reads 3: "NAME". The blocker keeps
// clearing and refilling from raising change signals.
void TfrmRegimen::SetupRegimenMatchBox() {
    try {
        QSignalBlocker quiet(ddlMatches);
        ddlMatches->clear();
        const KxVector<MatchedRecord>& matches = GetMatches();
        for (size_t i = 0; i < matches.size(); ++i)
            ddlMatches->addItem(QString::number(i + 1) + ": \"" +
                                       TvToQt(matches[i].RegimenName) + "\"");
    } catch (KxException& e) {
        Report(e, "SetupRegimenMatchBox()");
    }
}

void TfrmRegimen::LoadRecord() {
    try {
        // The search kept the regimen's lists, so showing it touches no file. Everything is
        // worked out before the rows change, so that a regimen that cannot be shown leaves the
        // one shown before in place.
        const MatchedRecord& match = GetMatches().At(GetCurrentIndex());
        KxStringTokenizer drugs(match.DrugList, ";");
        KxStringTokenizer codes(match.CodeList, ";");
        int32_t lRows = drugs.GetRemainingTokenCount();
        // Each drug needs exactly one coding entry. A mismatch raises an error before any row
        // changes.
        if (lRows != codes.GetRemainingTokenCount())
            KxGenerateException("The regimen \"%s\" lists %d drugs but %d coding entries.",
                                kClass, match.RegimenName.GetCString(),
                                static_cast<int>(lRows),
                                static_cast<int>(codes.GetRemainingTokenCount()));
        // The row count must fit the int16_t that SetupRegimenScrollBox takes.
        if (lRows > INT16_MAX)
            KxGenerateException("The regimen \"%s\" lists %d drugs; a window shows at most %d.",
                                kClass, match.RegimenName.GetCString(),
                                static_cast<int>(lRows), static_cast<int>(INT16_MAX));
        KxVector<QString> drugTexts;
        KxVector<QString> codeTexts;
        KxVector<int> codeHeights;
        int chemotherapy = 0;
        for (int32_t k = 0; k < lRows; ++k) {
            drugTexts.push_back(TvToQt(drugs.GetNextToken()));
            const KxString& code = codes.GetNextToken();
            // The test ignores case and matches CHEMO anywhere in the entry. Two such rows are
            // enough to show the combination note.
            if (TvUppercased(code).Find("CHEMO") >= 0) ++chemotherapy;
            KxStringTokenizer parts(code, ",");
            KxString joined;
            int height = kBoxHeight;
            // Parts are joined with a comma and a line break, and each break adds
            // kExtraCodeHeight. For example, "X,Y" becomes "X," over "Y" at 21 + 15 = 36 pixels.
            while (parts.GetRemainingTokenCount() > 0) {
                joined += parts.GetNextToken();
                if (parts.GetRemainingTokenCount() > 0) {
                    joined += ",\n";
                    height += kExtraCodeHeight;
                }
            }
            codeTexts.push_back(TvToQt(joined));
            codeHeights.push_back(height);
        }

        SetupRegimenScrollBox(static_cast<int16_t>(lRows));
        for (QTextEdit* box : CodeBoxes)
            TvSetColor(box, {QPalette::Base}, TvColor(AppColors[ColorRole::Window]));
        for (int32_t k = 0; k < lRows; ++k) {
            DrugBoxes.At(k)->setText(drugTexts.At(k));
            // Puts the cursor at the start, so a name longer than the box shows from its
            // beginning.
            DrugBoxes.At(k)->setCursorPosition(0);
            QTextEdit* box = CodeBoxes.At(k);
            // The height is set before the text. RefreshRegimenScrollBox spaces the rows by these
            // heights.
            box->resize(box->width(), codeHeights.At(k));
            box->setPlainText(codeTexts.At(k));
        }
        RefreshRegimenScrollBox();
        lblNote->setVisible(chemotherapy >= kCombinationCount);
    } catch (KxException& e) {
        // The rows go on showing the regimen shown before, and so do the list and the buttons.
        Report(e, "LoadRecord()");
    }
    // Runs after a failure too, so the navigation buttons always match the current index.
    UpdateNavigation();
}

// The tallest the scroll box may be: eight rows, or less where the notes stacked under it would
// otherwise reach the Back button.
int TfrmRegimen::ScrollBoxMaxHeight() const {
    // The room left between the scroll box's top and the Back button, once the three notes and
    // four gaps are taken off. It is clamped between the empty height of 9 and 265, so a crowded
    // window still gets a 9-pixel box.
    int notes = lblMoreInfo->height() + lblNote2->height() + lblNote->height() + 3 * kLabelGap;
    int room = btnNewSearch->y() - kLabelGap - notes - sbxRegimen->y();
    return std::clamp(room, kScrollBoxEmptyHeight, kScrollBoxMaxHeight);
}

// The order matters: each note is placed one gap under the one above it, starting from the scroll
// box's bottom.
void TfrmRegimen::RestackLabels() {
    lblMoreInfo->move(lblMoreInfo->x(), sbxRegimen->y() + sbxRegimen->height() + kLabelGap);
    lblNote2->move(lblNote2->x(), lblMoreInfo->y() + lblMoreInfo->height() + kLabelGap);
    lblNote->move(lblNote->x(), lblNote2->y() + lblNote2->height() + kLabelGap);
}

void TfrmRegimen::SetupRegimenScrollBox(int16_t wRows) {
    KX_TRY
        // A remembered box goes with its row.
        CopyBox = nullptr;
        CopyBoxText = "";
        for (QLineEdit* box : DrugBoxes) delete box;
        for (QTextEdit* box : CodeBoxes) delete box;
        DrugBoxes.clear();
        CodeBoxes.clear();
        // A negative count is treated as no rows.
        int32_t lRows = wRows > 0 ? wRows : 0;
        DrugBoxes.reserve(static_cast<size_t>(lRows));
        CodeBoxes.reserve(static_cast<size_t>(lRows));

        // The box shrinks to empty and then grows by one row per row until it reaches the maximum.
        // For example, three rows take it from 9 to 41, 73 and then 105 if the maximum allows.
        sbxRegimen->resize(sbxRegimen->width(), kScrollBoxEmptyHeight);
        QFont windowFont = font();
        int maxHeight = ScrollBoxMaxHeight();
        for (int32_t i = 0; i < lRows; ++i) {
            if (sbxRegimen->height() < maxHeight) {
                sbxRegimen->resize(sbxRegimen->width(),
                                   std::min(sbxRegimen->height() + kRowHeight, maxHeight));
                RestackLabels();
            }
            // Row i starts at 8 + 32i, which gives 8, 40 and 72 for the first three rows.
            int top = i * kRowHeight + kRowBoxTop;

            auto* drug = new QLineEdit(m_rows);
            drug->setObjectName(QString("edtDrug%1").arg(i));
            drug->setFont(windowFont);
            drug->setReadOnly(true);
            drug->setFocusPolicy(Qt::ClickFocus);
            drug->setCursor(Qt::PointingHandCursor);
            // With no built-in context menu, a right button release reaches eventFilter, which
            // opens popMenu instead.
            drug->setContextMenuPolicy(Qt::PreventContextMenu);
            drug->setGeometry(kDrugBoxLeft, top, kBoxWidth, kBoxHeight);
            SetTextColor(drug, ColorRole::Text);
            TvSetColor(drug, {QPalette::Base}, TvColor(AppColors[ColorRole::Window]));
            drug->installEventFilter(this);
            FollowKeys(drug);
            DrugBoxes.push_back(drug);

            auto* code = new QTextEdit(m_rows);
            code->setObjectName(QString("rdtCode%1").arg(i));
            code->setFont(windowFont);
            code->setReadOnly(true);
            code->setFocusPolicy(Qt::ClickFocus);
            code->setLineWrapMode(QTextEdit::NoWrap);
            code->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            code->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            code->document()->setDocumentMargin(2);
            code->viewport()->setCursor(Qt::ArrowCursor);
            code->setContextMenuPolicy(Qt::PreventContextMenu);
            code->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
            // The code column keeps 28 pixels to the right edge. With a width of 518 it starts at
            // 518 - 190 - 28 = 300.
            code->setGeometry(sbxRegimen->width() - kBoxWidth - kCodeBoxRightRoom, top, kBoxWidth,
                              kBoxHeight);
            SetTextColor(code, ColorRole::Text);
            FollowKeys(code);
            // A QTextEdit takes its mouse events on its viewport, so the filter is placed there,
            // unlike the drug box's filter.
            code->viewport()->installEventFilter(this);
            CodeBoxes.push_back(code);

            drug->show();
            code->show();
        }
        if (!CodeBoxes.empty())
            lblCodeAs->move(CodeBoxes.At(0)->x() + sbxRegimen->x(), lblCodeAs->y());
        // Reset here; RefreshRegimenScrollBox sets it once the rows have their heights.
        m_rows->setMinimumHeight(0);
    KX_CATCH_STD("SetupRegimenScrollBox()", kClass)
}

void TfrmRegimen::RefreshRegimenScrollBox() {
    KX_TRY
        for (int32_t i = 1; i < CodeBoxes.GetCount(); ++i) {
            QTextEdit* above = CodeBoxes.At(i - 1);
            int top = above->y() + above->height() + kRowGap;
            CodeBoxes.At(i)->move(CodeBoxes.At(i)->x(), top);
            DrugBoxes.At(i)->move(DrugBoxes.At(i)->x(), top);
        }
        if (CodeBoxes.empty()) return;
        QTextEdit* lastCode = CodeBoxes.back();
        // The last drug box and code box share a top, so its code box height gives the bottom of
        // the rows.
        int bottom = DrugBoxes.back()->y() + lastCode->height();
        // Fitted to the rows as they now stand; tall code entries or many rows would push the
        // notes onto the Back button or off the window, so the box scrolls instead.
        sbxRegimen->resize(sbxRegimen->width(),
                           std::min(bottom + kScrollBoxEmptyHeight, ScrollBoxMaxHeight()));
        RestackLabels();
        // The scroll range ends a little below the last row, as the rows stand, with the room
        // a box that does not scroll leaves under it.
        m_rows->setMinimumHeight(bottom + kScrollBoxEmptyHeight - 2 * sbxRegimen->frameWidth());
    KX_CATCH_STD("RefreshRegimenScrollBox()", kClass)
}

// Ignore phrases and surrounding blanks are stripped from the drug name before searching. Any
// earlier drug window is deleted first, so at most one stays open. The new window is given this
// window's owner rather than this window.
void TfrmRegimen::OnDrugEditBoxClick(QLineEdit* pBox) {
    KX_TRY
        KxString text = m_search.RemoveIgnoreWords(TvFromQt(pBox->text()));
        text.DeblankLeading();
        text.DeblankTrailing();
        delete DrugWindow.data();
        DrugWindow = new TfrmDrug(m_owner, true, text);
        TvPlaceOver(*DrugWindow, *this);
        DrugWindow->show();
    KX_CATCH_STD("OnDrugEditBoxClick()", kClass)
}

bool TfrmRegimen::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* box = nullptr;
        // A box is either a drug line box directly under the rows widget, or a code box found
        // through its viewport.
        if (auto* drug = qobject_cast<QLineEdit*>(watched);
            drug != nullptr && drug->parent() == m_rows)
            box = drug;
        else if (auto* viewport = qobject_cast<QWidget*>(watched);
                 viewport != nullptr && viewport->parent() != nullptr &&
                 qobject_cast<QTextEdit*>(viewport->parent()) != nullptr &&
                 viewport->parent()->parent() == m_rows)
            box = static_cast<QWidget*>(viewport->parent());
        if (box == nullptr) return false;
        // A right button release on either kind of box copies the selection and opens the menu,
        // and the event is consumed.
        if (mouse->button() == Qt::RightButton) {
            EditBoxMouseUp(box, mouse);
            popMenu->popup(mouse->globalPosition().toPoint());
            return true;
        }
        // Only a drug box is its own watched object, so a left click on a code box never opens a
        // drug window. The release must also land inside the box.
        if (mouse->button() == Qt::LeftButton && box == watched &&
            box->rect().contains(mouse->position().toPoint()))
            OnDrugEditBoxClick(static_cast<QLineEdit*>(box));
        // Returning false lets the box still handle the release itself.
        return false;
    } catch (KxException& e) {
        Report(e);
        // After a failure is reported the event is consumed.
        return true;
    }
}

void TfrmRegimen::EditBoxMouseUp(QWidget* pBox, QMouseEvent* event) {
    if (event->button() != Qt::RightButton) return;
    QString selection = SelectedText(pBox);
    // A non-empty selection goes to the clipboard at once. The hidden copy box takes the selection
    // even when it is empty, so a later Copy then does nothing.
    if (!selection.isEmpty()) QApplication::clipboard()->setText(selection);
    edtCopy->setText(selection);
    CopyBox = pBox;
    // The box and its whole text are remembered for Select All.
    CopyBoxText = TvFromQt(WholeText(pBox));
}

void TfrmRegimen::popMenuSelectAllClick() {
    if (CopyBox == nullptr) return;
    edtCopy->setText(TvToQt(CopyBoxText));
    // Selects from 0 to the length of the remembered text, and the copy box takes that whole text.
    int length = CopyBoxText.GetLength();
    if (auto* line = qobject_cast<QLineEdit*>(CopyBox)) {
        line->setSelection(0, length);
    } else if (auto* rich = qobject_cast<QTextEdit*>(CopyBox)) {
        QTextCursor cursor = rich->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(length, QTextCursor::KeepAnchor);
        rich->setTextCursor(cursor);
    }
}

void TfrmRegimen::popMenuCopyClick() {
    QString text = edtCopy->text();
    // An empty copy box leaves the clipboard as it was.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}
