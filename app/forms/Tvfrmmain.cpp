/*
 * Builds the main window: it draws the logo, lays out two search boxes with their submit buttons,
 * one shared suggestion list and a menu, then reads colours, options and history and checks the
 * data files. Key, focus and mouse events on the client area, the boxes and the list reach
 * eventFilter. It routes them to handlers that set HistoryTarget, show or hide lstHistory, and
 * walk m_history's guesses. SavedSearchText holds what was typed, so Esc or Up at the top can put
 * it back. Both searches go through the Search template. It trims the input, replaces the previous
 * results window, offers suggestions when nothing matches and records successful searches.
 */
#include "Tvfrmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "kxexception.h"
#include "kxio.h"
#include "tvFrmDrugResults.h"
#include "tvFrmRegimenResults.h"
#include "tvapplication.h"
#include "tvappstate.h"
#include "tvcontact.h"
#include "tvdialogs.h"
#include "tvdlgNoMatches.h"
#include "tvdirectories.h"
#include "tvdrugrecord.h"
#include "tvforms.h"
#include "tvqt.h"
#include "tvregistry.h"

namespace {

constexpr const char* kClass = "TfrmMain";
// Both search boxes start at x = 176, so the list lines up under either box.
constexpr int kListLeft = 176;
// Drop below a box's top: under the drug box (y 272) the list stands at 294, which is the list's
// starting y; under the regimen box (y 352) it stands at 374.
constexpr int kListOffset = 22;

} // namespace

// The logo: a capsule across a ring, drawn at any size on a transparent ground.
QPixmap TarvioLogo(int iSize) {
    // Transparent ground, so the logo lies on any background colour. The ring's pen is 6% of the
    // size and its box is inset by the same 6%, so the stroke stays inside the pixmap. At 108 px
    // the pen is about 6.5 px wide.
    QPixmap pixmap(iSize, iSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = iSize;
    painter.setPen(QPen(QColor(0x1F, 0x4E, 0x8C), s * 0.06));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    // From here on, coordinates are relative to the centre, and the capsule is tilted 40 degrees.
    painter.translate(s / 2, s / 2);
    painter.rotate(-40);
    // At 108 px the capsule is about 67 by 28; a corner radius of half the thickness makes its
    // ends fully round.
    const qreal length = s * 0.62, thickness = s * 0.26;
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(-length / 2, -thickness / 2, length, thickness), thickness / 2,
                           thickness / 2);
    // Each half-plane rectangle cuts the capsule in two at the centre, so each half gets its own
    // fill: red on the left, near-white on the right.
    QPainterPath left, right;
    left.addRect(QRectF(-length / 2, -thickness / 2, length / 2, thickness));
    right.addRect(QRectF(0, -thickness / 2, length / 2, thickness));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC8, 0x2A, 0x2A));
    painter.drawPath(capsule.intersected(left));
    painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
    painter.drawPath(capsule.intersected(right));
    // The thin outline is drawn last, over both halves, so the seam and the edge stay visible.
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), s * 0.015));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsule);
    return pixmap;
}

namespace {

// Every text is Latin-1 and every place is absolute. FitToText may widen the label later, but
// never makes it narrower.
QLabel* MakeLabel(QWidget* pParent, const char* sName, const char* sText, int left, int top,
                  int width, int height, int iFontHeight) {
    auto* label = new QLabel(QString::fromLatin1(sText), pParent);
    label->setObjectName(sName);
    label->setGeometry(left, top, width, height);
    label->setFont(TvFont("Arial", iFontHeight));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The labels were laid out for a rendering a few per cent narrower than the metric-compatible
// faces give here; a label grows to its text as a self-sizing label would, about its centre
// when its text is centred, so that no text is cut off.
void FitToText(QLabel* pLabel) {
    // Two pixels beyond the text's advance, so the last glyph is not clipped. A label already wide
    // enough is left alone.
    int width = pLabel->fontMetrics().horizontalAdvance(pLabel->text()) + 2;
    if (width <= pLabel->width()) return;
    QRect box = pLabel->geometry();
    // A centred label keeps its centre. For example, lblSubTitle spans 128 to 375, centre 251; at
    // a text width of 260 its new left is 252 − 130 = 122.
    int left = (pLabel->alignment() & Qt::AlignHCenter) ? box.center().x() + 1 - width / 2
                                                        : box.left();
    pLabel->setGeometry(left, box.top(), width, box.height());
}

// Both the main Return key and the keypad Enter count.
bool IsEnter(int iKey) { return iKey == Qt::Key_Return || iKey == Qt::Key_Enter; }

// The hourglass over the window and its button for as long as a search runs.
class WaitCursor {
public:
    // Scoped: the destructor restores both cursors even when building the results window throws.
    WaitCursor(QWidget* pWindow, QWidget* pButton) : m_window(pWindow), m_button(pButton) {
        m_window->setCursor(Qt::WaitCursor);
        m_button->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        m_window->unsetCursor();
        m_button->unsetCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QWidget* m_window;
    QWidget* m_button;
};

} // namespace

TfrmMain::TfrmMain(QWidget* pParent) : QMainWindow(pParent), m_history(TvReporter()) {
    setObjectName("frmMain");
    setWindowTitle("Tarvio");
    setWindowIcon(QIcon(TarvioLogo(64)));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    BuildMenu();
    // The menu bar's height is added, so the central area keeps exactly kClientWidth ×
    // kClientHeight.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Placed before anything is asked over it: in the middle of its screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect desk = screen->availableGeometry();
        move(desk.x() + (desk.width() - width()) / 2, desk.y() + (desk.height() - height()) / 2);
    }
    // Init reports its own failures; this also catches failures from TvSetupHelp(false), so the
    // constructor still completes.
    try {
        Init();
        TvSetupHelp(false);
    } catch (const KxException& e) {
        TvReporter().ShowError(e);
    }
}

// The history is saved only when it is in use. The registry object is released before
// TvSetupHelp(true). A destructor must not throw, so every exception is swallowed here.
TfrmMain::~TfrmMain() {
    try {
        if (UseHistory) SaveHistory();
        Registry.reset();
        TvSetupHelp(true);
    } catch (...) {
    }
    if (frmMain == this) frmMain = nullptr;
}

// Every control has a fixed place on m_client. m_client fills its background, so the Background
// colour set in SetColors shows.
void TfrmMain::BuildControls() {
    m_client = new QWidget(this);
    m_client->setObjectName("client");
    m_client->setFixedSize(kClientWidth, kClientHeight);
    m_client->setAutoFillBackground(true);
    setCentralWidget(m_client);

    lblTarvio = MakeLabel(m_client, "lblTarvio", "Tarvio", 176, 128, 160, 42, 37);
    imgTarvioLogo = new QLabel(m_client);
    imgTarvioLogo->setObjectName("imgTarvioLogo");
    imgTarvioLogo->setGeometry(408, 112, 108, 108);
    imgTarvioLogo->setPixmap(TarvioLogo(108));
    imgTarvioLogo->setAttribute(Qt::WA_TranslucentBackground);
    lblSubTitle = MakeLabel(m_client, "lblSubTitle", "The Cancer Registrar's Interactive", 128,
                            176, 248, 19, 17);
    lblSubTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblSubTitle2 = MakeLabel(m_client, "lblSubTitle2", "Antineoplastic Drug Database", 144, 195,
                             216, 19, 17);
    lblDrugSearch = MakeLabel(m_client, "lblDrugSearch",
                              "Search for a drug (enter all or part of the name or abbreviation)",
                              80, 248, 461, 19, 17);

    edtDrugSearch = new QLineEdit(m_client);
    edtDrugSearch->setObjectName("edtDrugSearch");
    edtDrugSearch->setGeometry(176, 272, 161, 23);
    edtDrugSearch->setFont(TvFont("Arial", 12));
    btnDrugSubmit = new QPushButton("Submit", m_client);
    btnDrugSubmit->setObjectName("btnDrugSubmit");
    btnDrugSubmit->setGeometry(344, 272, 75, 23);
    btnDrugSubmit->setFont(TvFont("Arial", 12));

    lblRegimenSearch = MakeLabel(
        m_client, "lblRegimenSearch",
        "Search for a regimen (enter the abbreviation--not case sensitive)", 80, 328, 471, 19, 17);
    edtRegimenSearch = new QLineEdit(m_client);
    edtRegimenSearch->setObjectName("edtRegimenSearch");
    edtRegimenSearch->setGeometry(176, 352, 161, 23);
    edtRegimenSearch->setFont(TvFont("Arial", 12));
    btnRegimenSubmit = new QPushButton("Submit", m_client);
    btnRegimenSubmit->setObjectName("btnRegimenSubmit");
    btnRegimenSubmit->setGeometry(344, 352, 75, 23);
    btnRegimenSubmit->setFont(TvFont("Arial", 12));

    // Made last so that it lies over the controls below the box it serves.
    lstHistory = new QListWidget(m_client);
    lstHistory->setObjectName("lstHistory");
    // Starts at the drug box's list place with a preset height; ShowGuesses later trims it to
    // whole lines.
    lstHistory->setGeometry(kListLeft, 294, 161, TvHistory::kInitialListHeight);
    lstHistory->setFont(TvFont("MS Sans Serif", 13));
    // Click focus only: Tab never lands on the list, and the keyboard reaches it only through
    // History's setFocus.
    lstHistory->setFocusPolicy(Qt::ClickFocus);
    lstHistory->setUniformItemSizes(true);
    lstHistory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden until there are guesses to show.
    lstHistory->hide();

    // Runs after the fonts are set, because the widths depend on them.
    for (QLabel* label : {lblTarvio, lblSubTitle, lblSubTitle2, lblDrugSearch, lblRegimenSearch})
        FitToText(label);

    setTabOrder(edtDrugSearch, btnDrugSubmit);
    setTabOrder(btnDrugSubmit, edtRegimenSearch);
    setTabOrder(edtRegimenSearch, btnRegimenSubmit);

    // The client area is watched for clicks that close the list, the boxes for keys, and the list
    // for keys and for mouse focus.
    for (QObject* watched : {static_cast<QObject*>(m_client), static_cast<QObject*>(edtDrugSearch),
                             static_cast<QObject*>(edtRegimenSearch),
                             static_cast<QObject*>(lstHistory)})
        watched->installEventFilter(this);
    // Each handler runs through TvRunHandler, like the menu commands and the event filter.
    connect(btnDrugSubmit, &QPushButton::clicked, this,
            [this] { TvRunHandler([this] { btnDrugSubmitClick(); }); });
    connect(btnRegimenSubmit, &QPushButton::clicked, this,
            [this] { TvRunHandler([this] { btnRegimenSubmitClick(); }); });
    connect(lstHistory, &QListWidget::clicked, this,
            [this] { TvRunHandler([this] { lstHistoryClick(); }); });
    connect(lstHistory, &QListWidget::doubleClicked, this,
            [this] { TvRunHandler([this] { lstHistoryDblClick(); }); });
}

void TfrmMain::BuildMenu() {
    // A command's window opens over the main window, never over the suggestion list.
    auto run = [this](void (TfrmMain::*handler)()) {
        return [this, handler] {
            TvRunHandler([this, handler] {
                ShowList(false);
                (this->*handler)();
            });
        };
    };
    // Adds one menu item with its object name and connects it to the wrapped handler.
    auto action = [this, &run](QMenu* menu, const char* sName, const char* sCaption,
                               void (TfrmMain::*handler)()) {
        QAction* item = menu->addAction(QString::fromLatin1(sCaption));
        item->setObjectName(sName);
        connect(item, &QAction::triggered, this, run(handler));
        return item;
    };
    // The captions carry no accelerators.
    mitFile = menuBar()->addMenu("File");
    mitFile->setObjectName("mitFile");
    Preferences1 = mitFile->addMenu("Preferences");
    Preferences1->setObjectName("Preferences1");
    mitFilePreferencesChangeColors = action(Preferences1, "mitFilePreferencesChangeColors",
                                            "Change Colors...",
                                            &TfrmMain::mitFilePreferencesChangeColorsClick);
    mitFilePreferencesData = action(Preferences1, "mitFilePreferencesData",
                                    "Change Data Directory...",
                                    &TfrmMain::mitFilePreferencesDataClick);
    mitFilePreferencesUseHistory = action(Preferences1, "mitFilePreferencesUseHistory",
                                          "Search History...",
                                          &TfrmMain::mitFilePreferencesUseHistoryClick);
    N1 = mitFile->addSeparator();
    N1->setObjectName("N1");
    mitFileExit = action(mitFile, "mitFileExit", "Exit", &TfrmMain::mitFileExitClick);

    // TvAddHelpMenu builds the Help menu and its items; this window binds only their handlers.
    TvHelpMenu help = TvAddHelpMenu(*menuBar(), "Contents and Index");
    mitHelp = help.menu;
    N2 = help.separator;
    N2->setObjectName("N2");
    mitHelpEmail = help.email;
    mitHelpHelp = help.contents;
    mitHelpCitation = help.citation;
    mitHelpAbout = help.about;
    const std::pair<QAction*, void (TfrmMain::*)()> handlers[] = {
        {mitHelpEmail, &TfrmMain::mitHelpEmailClick},
        {mitHelpHelp, &TfrmMain::mitHelpHelpClick},
        {mitHelpCitation, &TfrmMain::mitHelpCitationClick},
        {mitHelpAbout, &TfrmMain::mitHelpAboutClick}};
    for (const auto& [item, handler] : handlers)
        connect(item, &QAction::triggered, this, run(handler));
}

// QPointer gives null once its window is destroyed, so these getters return either a live window
// or nullptr.
TfrmDrug* TfrmMain::GetDrugResults() const { return DrugResults.data(); }
TfrmRegimen* TfrmMain::GetRegimenResults() const { return RegimenResults.data(); }

// ---- start-up ------------------------------------------------------------------------------

void TfrmMain::Init() {
    // Order matters: LoadOptionsFromRegistry sets UseHistory, which decides whether the history is
    // loaded on the next line.
    try {
        DrugResults = nullptr;
        RegimenResults = nullptr;
        Registry = std::make_unique<tvRegistry>();
        SetCaption();
        LoadColorsFromRegistry();
        LoadOptionsFromRegistry();
        if (UseHistory) LoadHistory();

        KxString list;
        // When files are missing, this fills list with their names and returns true.
        if (CheckMissingFiles(DataDirectory, list)) {
            // Asked over the main window, which is shown for it while the program starts.
            if (!isVisible()) ShowAndWaitForPlace();
            KxString question("Tarvio cannot locate the following files in ");
            question << DataDirectory << ":\n"
                     << list << "\nWould you like to browse to their location?";
            int answer = TvDialogs().MessageBox(this, TvToQt(question), "Missing Files",
                                                TvMbYesNo, TvMbIconNone);
            // Yes opens the data-directory dialog. The files are not rechecked afterwards, but the
            // date check below still runs.
            if (answer == TvIdYes) {
                // Whatever the dialog did, the files are not looked for again.
                TvShowDataDirectory(nullptr, 0);
            } else {
                // No becomes an error that names the data directory and the missing files.
                KxGenerateException("Tarvio cannot run without the following files in %s:\n%s",
                                    "Missing Files", DataDirectory.GetCString(), list.GetCString());
            }
        }
        // Runs whether or not files were missing.
        if (DataFilesOutOfDate(DataDirectory))
            KxGenerateException(
                "Your data files are out of date.\n Please download the newest Tarvio version "
                "at:\n %s",
                "Files Out of Date!", TvDownloadPage);
    } catch (KxException& e) {
        e.AddCallpath("Init()", kClass);
        TvReporter().ShowError(e);
    } catch (const std::exception& e) {
        TvReporter().ShowError(KxException(e, "Init()", kClass));
    }
}

// A window is put in its place by the desktop some time after it is shown; what is to be
// centred over it waits for that, for a second at most.
void TfrmMain::ShowAndWaitForPlace() {
    // Waits until the native window is exposed or a second has passed. Each pass handles pending
    // events for up to 50 ms, so the loop takes at most about a second.
    show();
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() != nullptr && windowHandle()->isExposed()) && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Replaces the plain title set in the constructor with the program version and the database update
// date.
void TfrmMain::SetCaption() {
    KX_TRY
        KxString caption("Tarvio Version ");
        caption << ProgramVersion << ", Drug Database Update " << DatabaseUpdateDate;
        setWindowTitle(TvToQt(caption));
    KX_CATCH_STD("SetCaption()", kClass)
}

void TfrmMain::LoadColorsFromRegistry() {
    try {
        // All five colour roles are read before SetColors applies them. A failure stops the loop,
        // and it is reported together with this method's name.
        for (ColorRole role : {ColorRole::Background, ColorRole::Highlight, ColorRole::Label,
                               ColorRole::Text, ColorRole::Window})
            AppColors[role] = tvRegistry::GetColor(role);
        SetColors();
    } catch (KxException& e) {
        e.AddCallpath("LoadColorsFromRegistry()", kClass);
        TvReporter().ShowError(e);
    }
}

// Background colours the client area and the labels' ground. Window and Text colour the inside and
// text of both boxes and the list. Label colours the label text.
void TfrmMain::SetColors() {
    KX_TRY
        const QColor background = TvColor(AppColors[ColorRole::Background]);
        TvSetColor(m_client, {QPalette::Window}, background);
        for (QWidget* box : {static_cast<QWidget*>(edtDrugSearch),
                             static_cast<QWidget*>(edtRegimenSearch),
                             static_cast<QWidget*>(lstHistory)}) {
            TvSetColor(box, {QPalette::Base}, TvColor(AppColors[ColorRole::Window]));
            TvSetColor(box, {QPalette::Text}, TvColor(AppColors[ColorRole::Text]));
        }
        for (QLabel* label :
             {lblTarvio, lblSubTitle, lblSubTitle2, lblDrugSearch, lblRegimenSearch}) {
            TvSetColor(label, {QPalette::Window}, background);
            TvSetColor(label, {QPalette::WindowText}, TvColor(AppColors[ColorRole::Label]));
        }
    KX_CATCH_STD("SetColors()", kClass)
}

void TfrmMain::LoadOptionsFromRegistry() {
    KX_TRY
        UseHistory = TvLoadUserDataPaths();
    KX_CATCH_STD("LoadOptionsFromRegistry()", kClass)
}

// ---- history -------------------------------------------------------------------------------

void TfrmMain::LoadHistory() { m_history.LoadHistory(); }

void TfrmMain::SaveHistory() { m_history.SaveHistory(); }

void TfrmMain::AddToHistory(KxString sText) { m_history.AddToHistory(sText); }

// m_history works out the guesses for the typed text, then ShowGuesses rebuilds the list from
// them.
void TfrmMain::GuessFromHistory(KxString sTyped) {
    m_history.GuessFromHistory(sTyped);
    KX_TRY
        ShowGuesses();
    KX_CATCH_STD("GuessFromHistory()", kClass)
}

KxString TfrmMain::SelectFromHistory() { return m_history.SelectFromHistory(); }

// The list's lines always mirror m_history's guesses, in the same order, so a row number is the
// history index. Only a visible list is resized and raised.
void TfrmMain::ShowGuesses() {
    lstHistory->clear();
    for (const KxString& guess : m_history.GetGuessItems())
        new QListWidgetItem(TvToQt(guess), lstHistory);
    if (m_history.GetListVisible()) {
        lstHistory->resize(lstHistory->width(), WholeLinesHeight(m_history.GetListHeight()));
        lstHistory->raise();
    }
    lstHistory->setVisible(m_history.GetListVisible());
}

// The height of a list box that keeps to whole lines: the most lines that fit, none cut at
// the foot.
int TfrmMain::WholeLinesHeight(int32_t lHeight) const {
    int frame = 2 * lstHistory->frameWidth();
    int line = lstHistory->count() > 0 ? lstHistory->sizeHintForRow(0) : 0;
    if (line <= 0) return static_cast<int>(lHeight);
    int lines = std::max(1, (static_cast<int>(lHeight) - frame) / line);
    return lines * line + frame;
}

// Keeps m_history's visible flag in step with the widget. Raising lifts the list over the controls
// below the box.
void TfrmMain::ShowList(bool visible) {
    m_history.SetListVisible(visible);
    if (visible) lstHistory->raise();
    lstHistory->setVisible(visible);
}

void TfrmMain::History(int16_t wTarget) {
    KX_TRY
        m_history.SetHistoryIndex(0);
        if (m_history.GetGuessItems().empty()) return;
        lstHistory->setFocus();
        lstHistory->setCurrentRow(0);
        SetBoxText(wTarget == kDrugTarget ? edtDrugSearch : edtRegimenSearch, SelectFromHistory());
    KX_CATCH_STD("History", kClass)
}

// ---- searches ------------------------------------------------------------------------------

// What a drug and a regimen search differ in; Search takes the steps they share.
struct TfrmMain::SearchKind {
    const char* sHandler; // the call path's label
    QLineEdit* pBox;
    QPushButton* pButton;
    // Compared with the trimmed length: for example, "  ab " counts as 2.
    int32_t lMinimumLength;
    const char* sTooShort;
    // Supplies the alternatives offered when a search finds nothing.
    std::vector<TvSuggestion> (*suggestions)(const KxString& sText);
    // The drug search alone shows a failure in a message box before the error report, and
    // afterwards offers the whole history in the emptied box.
    bool bFailureBox;
    bool bOfferWholeHistory;
};

// Trims the text, checks its length, replaces the previous results window, asks for a suggestion
// when nothing matches, and records a successful search.
template <typename Window, typename Make>
void TfrmMain::Search(const SearchKind& kind, QPointer<Window>& pResults, Make make) {
    try {
        KxString text = TvFromQt(kind.pBox->text());
        text.DeblankLeading();
        text.DeblankTrailing();
        ShowList(false);
        // Too short: the message is shown and the box keeps its text.
        if (text.GetLength() < kind.lMinimumLength) {
            TvDialogs().MessageBox(this, kind.sTooShort, QString(), TvMbOk, TvMbIconNone);
            return;
        }
        // Only one results window of each kind exists; the old one goes before the new one is
        // built.
        delete pResults.data();
        pResults = nullptr;
        {
            // The wait cursor covers only the construction of the results window, which does the
            // search.
            WaitCursor wait(this, kind.pButton);
            pResults = make(text);
        }
        TvPlaceOver(*pResults, *this);
        // A window without matches is dropped. A chosen suggestion goes into the box and the
        // search runs again, and that inner run clears the box itself.
        if (pResults->NoMatches()) {
            delete pResults.data();
            pResults = nullptr;
            if (std::optional<KxString> chosen =
                    TvAskNoMatches(this, text, kind.suggestions(text))) {
                kind.pBox->setText(TvToQt(*chosen));
                Search(kind, pResults, make);
                return;
            }
        } else if (UseHistory) {
            AddToHistory(text);
            SaveHistory();
            LoadHistory();
            if (kind.bOfferWholeHistory) {
                // Down in the emptied box offers the whole history. The list's lines must be
                // the suggestions the keys walk through, or Enter would search another line
                // than the one marked.
                m_history.GuessFromHistory(KxString());
                ShowGuesses();
                ShowList(false);
            }
        }
        // Reached after a success, or after a no-match answer that chose nothing.
        kind.pBox->clear();
    } catch (KxException& e) {
        e.AddCallpath(kind.sHandler, kClass);
        // Only the drug search shows the message, with the call path as the box's title, before
        // the report.
        if (kind.bFailureBox)
            TvDialogs().MessageBox(this, TvToQt(e.GetErrorMessage()), TvToQt(e.GetCallpath()),
                                   TvMbOk, TvMbIconNone);
        TvReporter().ShowError(e);
    } catch (const std::exception& e) {
        KxException converted(e, kind.sHandler, kClass);
        if (kind.bFailureBox)
            TvDialogs().MessageBox(this, TvToQt(converted.GetErrorMessage()),
                                   TvToQt(converted.GetCallpath()), TvMbOk, TvMbIconNone);
        TvReporter().ShowError(converted);
    }
}

// The drug search shows failures in a box and refills the history list afterwards.
void TfrmMain::OnDrugSearch() {
    Search({.sHandler = "OnDrugSearch()",
            .pBox = edtDrugSearch,
            .pButton = btnDrugSubmit,
            .lMinimumLength = kDrugSearchMinimum,
            .sTooShort = "Search String must be 3 or more characters!",
            .suggestions = TvDrugSuggestions,
            .bFailureBox = true,
            .bOfferWholeHistory = true},
           DrugResults, [](const KxString& text) { return new TfrmDrug(nullptr, false, text); });
}

// The regimen search does neither.
void TfrmMain::OnRegimenSearch() {
    Search({.sHandler = "OnRegimenSearch()",
            .pBox = edtRegimenSearch,
            .pButton = btnRegimenSubmit,
            .lMinimumLength = kRegimenSearchMinimum,
            .sTooShort = "Search String must be 2 or more characters!",
            .suggestions = TvRegimenSuggestions,
            .bFailureBox = false,
            .bOfferWholeHistory = false},
           RegimenResults, [](const KxString& text) { return new TfrmRegimen(nullptr, text); });
}

void TfrmMain::OnEmailClick() {
    KX_TRY
        TvEmailSupport(this);
    KX_CATCH_STD("OnEmailClick()", kClass)
}

// ---- keys and mouse ------------------------------------------------------------------------

QLineEdit* TfrmMain::TargetBox() const {
    // HistoryTarget is set by SearchBoxKeyDown, so it names the last box that took a key.
    return HistoryTarget == kDrugTarget ? edtDrugSearch : edtRegimenSearch;
}

void TfrmMain::RunTargetSearch() {
    if (HistoryTarget == kDrugTarget) OnDrugSearch();
    else OnRegimenSearch();
}

void TfrmMain::SetBoxText(QLineEdit* pBox, const KxString& sText) { pBox->setText(TvToQt(sText)); }

// All handling runs inside TvRunHandler. taken is true only when a key must stop here.
bool TfrmMain::eventFilter(QObject* pWatched, QEvent* pEvent) {
    bool taken = false;
    TvRunHandler([&] {
        QEvent::Type type = pEvent->type();
        auto* box = qobject_cast<QLineEdit*>(pWatched);
        // Only the two search boxes count; any other watched object leaves box null.
        if (box != edtDrugSearch && box != edtRegimenSearch) box = nullptr;
        if (type == QEvent::MouseButtonPress) {
            // A click closes the list, but the click itself still goes on to its widget.
            if (pWatched == m_client || box != nullptr) FormClick();
            return;
        }
        // Entered by the mouse instead of Down: Up at the top must still give back what was
        // typed, not the text of an earlier visit.
        if (type == QEvent::FocusIn && pWatched == lstHistory &&
            static_cast<QFocusEvent*>(pEvent)->reason() == Qt::MouseFocusReason) {
            SavedSearchText = TvFromQt(TargetBox()->text());
            return;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return;
        auto* key = static_cast<QKeyEvent*>(pEvent);
        if (box != nullptr) {
            if (type == QEvent::KeyPress) {
                SearchBoxKeyDown(box, box == edtDrugSearch ? kDrugTarget : kRegimenTarget,
                                 key->key());
                // The box itself would do nothing with Enter but pass it on to the window.
                taken = IsEnter(key->key());
            } else if (!key->isAutoRepeat()) {
                SearchBoxKeyUp(box, key->key());
            }
        } else if (pWatched == lstHistory && type == QEvent::KeyPress) {
            taken = lstHistoryKeyDown(key->key());
        }
    });
    return taken || QMainWindow::eventFilter(pWatched, pEvent);
}

void TfrmMain::FormClick() { ShowList(false); }

void TfrmMain::SearchBoxKeyDown(QLineEdit* pBox, int16_t wTarget, int iKey) {
    // Set first, so that RunTargetSearch and TargetBox act on this box.
    HistoryTarget = wTarget;
    if (IsEnter(iKey)) RunTargetSearch();
    if (iKey == Qt::Key_Escape) ShowList(false);
    // On every key the list moves under the box being typed in.
    lstHistory->move(kListLeft, pBox->y() + kListOffset);
    // Down remembers what was typed, opens the list and puts the first guess in the box.
    if (iKey == Qt::Key_Down && UseHistory) {
        SavedSearchText = TvFromQt(pBox->text());
        ShowList(true);
        History(wTarget);
    }
}

// Up in a box closes the list; the typed text is left as it is.
void TfrmMain::SearchBoxKeyUp(QLineEdit* pBox, int iKey) {
    if (iKey == Qt::Key_Up) {
        ShowList(false);
        return;
    }
    // The list follows typing only. The release of the Enter that ran a search, or of Esc,
    // types nothing; it may even reach the emptied box before the results window takes the
    // keyboard, and would put the whole history under it.
    if (iKey == Qt::Key_Tab || iKey == Qt::Key_Backtab || IsEnter(iKey) || iKey == Qt::Key_Escape)
        return;
    if (UseHistory) GuessFromHistory(TvFromQt(pBox->text()));
}

bool TfrmMain::lstHistoryKeyDown(int iKey) {
    // Tab closes the list and is not taken, so focus still moves on.
    if (iKey == Qt::Key_Tab || iKey == Qt::Key_Backtab) {
        ShowList(false);
        return false;
    }
    // Searches the target box, which already holds the marked line's text.
    if (IsEnter(iKey)) {
        RunTargetSearch();
        return true;
    }
    int16_t index = m_history.GetHistoryIndex();
    if (iKey == Qt::Key_Escape) {
        // As Up at the top: back to the box with what was typed.
        ShowList(false);
        SetBoxText(TargetBox(), SavedSearchText);
        TargetBox()->setFocus();
        return true;
    }
    // Up and Down return false, so the list moves its own mark in step with the index. Up at the
    // top gives back the typed text.
    if (iKey == Qt::Key_Up) {
        if (index > 0) {
            m_history.SetHistoryIndex(static_cast<int16_t>(index - 1));
            SetBoxText(TargetBox(), SelectFromHistory());
        } else {
            ShowList(false);
            SetBoxText(TargetBox(), SavedSearchText);
            TargetBox()->setFocus();
        }
    } else if (iKey == Qt::Key_Down) {
        // With 3 guesses and the index at 2, Down changes nothing, because 2 < 2 is false.
        if (index < m_history.GetGuessItems().GetCount() - 1) {
            m_history.SetHistoryIndex(static_cast<int16_t>(index + 1));
            SetBoxText(TargetBox(), SelectFromHistory());
        }
    }
    return false;
}

void TfrmMain::lstHistoryClick() {
    // Ignores clicks while the list is hidden.
    if (!lstHistory->isVisible()) return;
    QListWidgetItem* item = lstHistory->currentItem();
    if (item == nullptr) return;
    // Up and Down go on from the clicked line, as the list's own marking does.
    m_history.SetHistoryIndex(static_cast<int16_t>(lstHistory->currentRow()));
    TargetBox()->setText(item->text());
}

// The first click of a double click has already put the line's text in the box.
void TfrmMain::lstHistoryDblClick() { RunTargetSearch(); }

void TfrmMain::btnDrugSubmitClick() { OnDrugSearch(); }

void TfrmMain::btnRegimenSubmitClick() { OnRegimenSearch(); }

// ---- menu ----------------------------------------------------------------------------------

void TfrmMain::mitFilePreferencesChangeColorsClick() {
    // Colours are reapplied after the dialog, whatever it returned.
    TvShowColors(this);
    SetColors();
}

void TfrmMain::mitFilePreferencesDataClick() { TvShowDataDirectory(nullptr, 0); }

void TfrmMain::mitFilePreferencesUseHistoryClick() {
    // Nothing changes unless the dialog is accepted. Then the history path and option are reread;
    // when no history file exists, the old items are cleared so they do not survive the reload.
    if (TvShowDataDirectory(nullptr, 1) != QDialog::Accepted) return;
    tvRegistry::SetUserDataPath(HistoryDirectory, tvRegistry::kHistoryDirectory);
    UseHistory = tvRegistry::GetOption(tvRegistry::kHistoryOption) != 0;
    if (!KxIOInterface::Exists(TvHistory::GetHistoryFileName()))
        m_history.GetHistoryItems().clear();
    LoadHistory();
}

void TfrmMain::mitFileExitClick() { close(); }

void TfrmMain::mitHelpEmailClick() { OnEmailClick(); }

void TfrmMain::mitHelpHelpClick() { TvShowHelp(this); }

void TfrmMain::mitHelpCitationClick() { TvShowCitation(this); }

void TfrmMain::mitHelpAboutClick() { TvShowAbout(this); }

void TfrmMain::changeEvent(QEvent* pEvent) {
    // Another window in front (a results window, a dialog): the list closes, so that it is not
    // found open under an emptied box on coming back.
    if (pEvent->type() == QEvent::ActivationChange && !isActiveWindow()) ShowList(false);
    QMainWindow::changeEvent(pEvent);
}

void TfrmMain::closeEvent(QCloseEvent* pEvent) {
    // Closing the main window ends the program, whatever else is open.
    pEvent->accept();
    QCoreApplication::quit();
}
