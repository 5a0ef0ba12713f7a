#include "tvresultsframe.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>

#include <functional>
#include <utility>

#include "tvappstate.h"
#include "tverrorreport.h"
#include "tvforms.h"
#include "tvqt.h"

namespace {

constexpr int kClientWidth = 630;
constexpr int kClientHeight = 497;
constexpr int kSentenceTop = 21;
constexpr int kFoundOverlap = 1;
constexpr int kResultsGap = 4;
// The handler label of showing the window, after those of the moves.
constexpr int kShowingLabel = 5;

// Hands the key presses of the controls it watches to the window.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject* pParent, std::function<bool(int)> onKey)
        : QObject(pParent), m_onKey(std::move(onKey)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && m_onKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int)> m_onKey;
};

// The images of the tool buttons: 0 first, 1 previous, 2 next, 3 last.
QIcon NavigationIcon(int iImage) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 128));
    bool left = iImage < 2;
    bool bar = iImage == 0 || iImage == 3;
    QPainterPath arrow;
    if (left) {
        arrow.moveTo(bar ? 13 : 11, 3);
        arrow.lineTo(bar ? 13 : 11, 13);
        arrow.lineTo(bar ? 6 : 4, 8);
    } else {
        arrow.moveTo(bar ? 3 : 5, 3);
        arrow.lineTo(bar ? 3 : 5, 13);
        arrow.lineTo(bar ? 10 : 12, 8);
    }
    arrow.closeSubpath();
    painter.drawPath(arrow);
    if (bar) painter.drawRect(left ? QRectF(3, 3, 2, 10) : QRectF(11, 3, 2, 10));
    painter.end();
    return QIcon(pixmap);
}

QLabel* MakeLabel(QWidget* pParent, const char* sName, const char* sCaption, const QFont& font,
                  int iLeft, int iTop) {
    auto* label = new QLabel(pParent);
    label->setObjectName(sName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(sCaption);
    label->move(iLeft, iTop);
    label->adjustSize();
    return label;
}

} // namespace

TvResultsFrame::TvResultsFrame(const TvResultsLook& look) : QMainWindow(nullptr), m_look(look) {
    setObjectName(look.sObjectName);
    setWindowTitle(look.sTitle);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    m_keys = new KeyFilter(this, [this](int iKey) { return KeyHandler(iKey); });

    m_client = new QWidget(this);
    m_client->setObjectName("ClientArea");
    m_client->setFixedSize(kClientWidth, kClientHeight);
    m_client->setAutoFillBackground(true);
    setCentralWidget(m_client);

    BuildSentence();
    BuildToolBar();

    Panel1 = new QFrame(m_client);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 77, look.iPanelWidth, 4);
    Panel1->setAutoFillBackground(true);
    QPalette line = Panel1->palette();
    line.setColor(QPalette::Window, QColor(151, 219, 255));
    Panel1->setPalette(line);

    btnNewSearch = new QPushButton("&Back", m_client);
    btnNewSearch->setObjectName("btnNewSearch");
    btnNewSearch->setFont(TvFont("Arial", 12));
    btnNewSearch->setGeometry(284, 464, 75, 25);
    FollowKeys(btnNewSearch);
    connect(btnNewSearch, &QPushButton::clicked, this, [this] { close(); });

    rdtPrint = new QTextEdit(m_client);
    rdtPrint->setObjectName("rdtPrint");
    rdtPrint->setReadOnly(true);
    rdtPrint->hide();

    popMenu = new QMenu(this);
    popMenu->setObjectName("popMenu");
    popMenuSelectAll = popMenu->addAction("Select All");
    popMenuSelectAll->setObjectName("popMenuSelectAll");
    connect(popMenuSelectAll, &QAction::triggered, this, [this] { popMenuSelectAllClick(); });
    popMenuCopy = popMenu->addAction("Copy");
    popMenuCopy->setObjectName("popMenuCopy");
    connect(popMenuCopy, &QAction::triggered, this, [this] { popMenuCopyClick(); });

    BuildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TvResultsFrame::BuildSentence() {
    QFont plain = TvFont(m_look.sSentenceFont, 13);
    QFont bold = TvFont(m_look.sSentenceFont, 13, true);
    const int* left = m_look.aSentenceLeft;
    lblYourSearch =
        MakeLabel(m_client, "lblYourSearch", m_look.sYourSearch, plain, left[0], kSentenceTop);
    lblSearched =
        MakeLabel(m_client, m_look.sSearchedName, m_look.sSearched, bold, left[1], kSentenceTop);
    lblFound = MakeLabel(m_client, "lblFound", m_look.sFound, plain, left[2], kSentenceTop);
    lblNumResults = MakeLabel(m_client, "lblNumResults", "0", bold, left[3], kSentenceTop);
    lblResults = MakeLabel(m_client, "lblResults", "results.", plain, left[4], kSentenceTop);
}

// From the left: a separator, first, previous, a separator, the label, the list, next, last, a
// separator; separators are 8 wide, buttons 25.
void TvResultsFrame::BuildToolBar() {
    ToolBar1 = new QFrame(m_client);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setGeometry(0, 45, 628, 29);
    ToolBar1->setAutoFillBackground(true);
    ToolBar1->setBackgroundRole(QPalette::Button);

    const int lefts[] = {8, 33, 568, 593};
    QToolButton* buttons[4] = {};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(m_look.aButtonNames[i]);
        button->setIcon(NavigationIcon(i));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(lefts[i], 2, 25, 22);
        button->setEnabled(false);
        connect(button, &QToolButton::clicked, this,
                [this, i] { MoveHandler(static_cast<Move>(kFirst + i), 0); });
        buttons[i] = button;
    }
    tbnFirst = buttons[0];
    tbnPrevious = buttons[1];
    tbnNext = buttons[2];
    tbnLast = buttons[3];

    lblCurrentRecord = new QLabel("Current Record", ToolBar1);
    lblCurrentRecord->setObjectName("lblCurrentRecord");
    lblCurrentRecord->setTextFormat(Qt::PlainText);
    lblCurrentRecord->setFont(m_look.currentRecordFont);
    lblCurrentRecord->setGeometry(70, 2, 103, 22);
    lblCurrentRecord->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    ddlMatches = new QComboBox(ToolBar1);
    ddlMatches->setObjectName(m_look.sListName);
    ddlMatches->setEditable(false);
    ddlMatches->setFont(m_look.listFont);
    ddlMatches->setGeometry(173, 2, 395, 22);
    FollowKeys(ddlMatches);
    // Only a choice of the user's: the window selects the current item silently.
    connect(ddlMatches, &QComboBox::activated, this,
            [this](int iIndex) { MoveHandler(kChoice, iIndex); });
}

void TvResultsFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    // Menus keep the desktop's menu font, whatever font the window's controls take.
    bar->setFont(QApplication::font("QMenuBar"));
    mitFile = bar->addMenu("File");
    mitFile->setObjectName("mitFile");
    mitFilePrint = mitFile->addAction("Print Current Record");
    mitFilePrint->setObjectName("mitFilePrint");
    connect(mitFilePrint, &QAction::triggered, this, [this] { PrintCurrentRecord(); });
    mitFile->addSeparator();
    QAction* close = mitFile->addAction("Close");
    close->setObjectName("mitFileClose");
    connect(close, &QAction::triggered, this, [this] { this->close(); });

    TvHelpMenu help = TvAddHelpMenu(*bar, "Contents and Index...");
    connect(help.email, &QAction::triggered, this, [this] {
        try {
            OnEmailClick();
        } catch (KxException& e) {
            Report(e);
        }
    });
    connect(help.contents, &QAction::triggered, this, [this] { TvShowHelp(this); });
    connect(help.citation, &QAction::triggered, this, [this] { TvShowCitation(this); });
    connect(help.about, &QAction::triggered, this, [this] { TvShowAbout(this); });
}

void TvResultsFrame::FollowKeys(QWidget* pControl) {
    pControl->installEventFilter(m_keys);
}

void TvResultsFrame::Report(const KxException& exception) {
    m_pager.ShowFailed();
    TvReporter().ShowError(exception);
}

void TvResultsFrame::Report(KxException& exception, const char* sLabel) {
    exception.AddCallpath(sLabel, m_look.sClass);
    Report(exception);
}

// ---- the sentence and the colours ------------------------------------------------------------

void TvResultsFrame::ShowSentence(const KxString& sSearched, int32_t lCount) {
    lblSearched->setText(TvToQt(sSearched));
    lblNumResults->setText(QString::number(lCount));
    lblResults->setText(lCount < 2 ? "result." : "results.");
    LayOutSentence();
}

// The sentence runs on from the searched text, each label as wide as its text.
void TvResultsFrame::LayOutSentence() {
    for (QLabel* label : {lblYourSearch, lblSearched, lblFound, lblNumResults, lblResults})
        label->adjustSize();
    lblFound->move(lblSearched->x() + lblSearched->width() - kFoundOverlap, lblFound->y());
    lblNumResults->move(lblFound->x() + lblFound->width() + m_look.iNumberGap, lblNumResults->y());
    lblResults->move(lblNumResults->x() + lblNumResults->width() + kResultsGap, lblResults->y());
}

void TvResultsFrame::SetFrameColors() {
    TvSetColor(m_client, {QPalette::Window}, TvColor(AppColors[ColorRole::Background]));

    // A list that cannot be typed into is drawn as a button.
    TvSetColor(ddlMatches, {QPalette::Base, QPalette::Button},
               TvColor(AppColors[ColorRole::Window]));
    TvSetColor(ddlMatches, {QPalette::Text, QPalette::ButtonText},
               TvColor(AppColors[ColorRole::Text]));

    QColor labelColor = TvColor(AppColors[ColorRole::Label]);
    for (QLabel* label :
         {lblYourSearch, lblSearched, lblFound, lblNumResults, lblResults, lblCurrentRecord})
        TvSetColor(label, {QPalette::WindowText}, labelColor);
}

// ---- paging ----------------------------------------------------------------------------------

void TvResultsFrame::ShowFirst(int32_t lCount) {
    m_pager.Reset(lCount);
    Step(lCount > 0);
}

void TvResultsFrame::Step(bool bMoved) {
    if (!bMoved) return;
    LoadRecord();
    m_pager.Shown();
}

void TvResultsFrame::UpdateNavigation() {
    {
        QSignalBlocker quiet(ddlMatches);
        int16_t index = m_pager.GetCurrentIndex();
        ddlMatches->setCurrentIndex(index < ddlMatches->count() ? index : -1);
    }
    ddlMatches->setFocus();
    tbnFirst->setEnabled(m_pager.CanGoBack());
    tbnPrevious->setEnabled(m_pager.CanGoBack());
    tbnNext->setEnabled(m_pager.CanGoForward());
    tbnLast->setEnabled(m_pager.CanGoForward());
}

void TvResultsFrame::OnMove(Move move, int iIndex) {
    KX_TRY
        switch (move) {
        case kFirst: Step(m_pager.First()); break;
        case kPrevious: Step(m_pager.Previous()); break;
        case kNext: Step(m_pager.Next()); break;
        case kLast: Step(m_pager.Last()); break;
        case kChoice: Step(m_pager.GoTo(iIndex)); break;
        case kKeys: break;
        }
    KX_CATCH_STD(m_look.aMoveLabels[move], m_look.sClass)
}

// The toolkit's handlers: a failure ends here.
void TvResultsFrame::MoveHandler(Move move, int iIndex) {
    try {
        OnMove(move, iIndex);
    } catch (KxException& e) {
        if (const char* label = m_look.aHandlerLabels[move]) e.AddCallpath(label, m_look.sClass);
        Report(e);
    }
}

bool TvResultsFrame::OnKeyDown(int iKey) {
    KX_TRY
        switch (iKey) {
        case Qt::Key_Escape: close(); return true;
        // Page Down and Page Up are taken even at the ends, where they do nothing.
        case Qt::Key_PageDown: Step(m_pager.Next()); return true;
        case Qt::Key_PageUp: Step(m_pager.Previous()); return true;
        default: return false;
        }
    KX_CATCH_STD(m_look.aMoveLabels[kKeys], m_look.sClass)
}

bool TvResultsFrame::KeyHandler(int iKey) {
    try {
        return OnKeyDown(iKey);
    } catch (KxException& e) {
        Report(e);
        return true;
    }
}

void TvResultsFrame::keyPressEvent(QKeyEvent* event) {
    if (KeyHandler(event->key()))
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

void TvResultsFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from the task bar keeps the record it shows.
    if (event->spontaneous()) return;
    try {
        FormShow();
    } catch (KxException& e) {
        if (const char* label = m_look.aHandlerLabels[kShowingLabel])
            e.AddCallpath(label, m_look.sClass);
        Report(e);
    }
}

void TvResultsFrame::OnEmailClick() {
    KX_TRY
        TvEmailSupport(this);
    KX_CATCH_STD("OnEmailClick()", m_look.sClass)
}
