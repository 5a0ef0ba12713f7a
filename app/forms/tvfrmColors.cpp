#include "tvfrmColors.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>

#include <optional>

#include "Tvfrmmain.h"
#include "kxexception.h"
#include "tvapplication.h"
#include "tvdialogs.h"
#include "tvdrugrecord.h"
#include "tvforms.h"
#include "tvqt.h"

namespace {

// The sample repeats the drug record window's labels.
const char* BoxLabel(TvDrugBox box) { return kDrugBoxes[static_cast<int>(box)].label; }

constexpr const char* kClass = "TfrmColors";

struct RowText {
    ColorRole role;
    const char* name;    // the control names after their kind prefix
    const char* caption;
    const char* handler; // call-path label of the change
};

// Top to bottom.
constexpr RowText kRowTexts[kColorRoleCount] = {
    {ColorRole::Background, "BackgroundColor", "Background Color: ", "OnChangeBackgroundColor()"},
    {ColorRole::Label, "LabelColor", "Label Color:", "OnChangeLabelColor()"},
    {ColorRole::Text, "TextColor", "Text Color:", "OnChangeTextColor()"},
    {ColorRole::Highlight, "HighlightColor", "Highlight Color:", "OnChangeHighlightColor()"},
    {ColorRole::Window, "WindowColor", "Window Color", "OnChangeWindowColor()"},
};

constexpr int kRowsLeft = 88;
constexpr int kRowsTop = 16;
constexpr int kRowPitch = 36;
constexpr int kSwatchLeft = 264;
constexpr int kButtonLeft = 330;

// The sample's boxes look as the drug window's fields do.
const char* const kSampleFace = "Arial";
constexpr int kSampleHeight = 12;

// The sample brand name is marked whole.
constexpr int kMarkLength = 6;

QPushButton* MakeButton(QWidget* pParent, const QString& name, const char* sCaption, int left,
                        int top, int width) {
    auto* button = new QPushButton(QString::fromLatin1(sCaption), pParent);
    button->setObjectName(name);
    button->setGeometry(left, top, width, 25);
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* pParent, const QString& name, const char* sCaption, const QFont& font) {
    auto* label = new QLabel(QString::fromLatin1(sCaption), pParent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QTextEdit* MakeSampleBox(QWidget* pParent, const char* sName, const char* sText, int top) {
    auto* box = new QTextEdit(pParent);
    box->setObjectName(sName);
    box->setFont(TvFont(kSampleFace, kSampleHeight, true));
    box->setReadOnly(true);
    box->setAcceptRichText(false);
    box->setUndoRedoEnabled(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setGeometry(104, top, 109, 25);
    box->setPlainText(QString::fromLatin1(sText));
    return box;
}

} // namespace

TfrmColors::TfrmColors(QWidget* pParent) : QDialog(pParent) {
    setObjectName("frmColors");
    setWindowTitle("Change Color Settings");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    // Made at start, after the main window has reported any failure of the settings: the
    // program runs on with the colours it has, and a change that cannot be stored says so then.
    try {
        m_registry.emplace();
    } catch (KxException&) {
    }

    for (int i = 0; i < kColorRoleCount; ++i) {
        m_rows[i].role = kRowTexts[i].role;
        m_rows[i].label = kRowTexts[i].caption;
        BuildRow(m_rows[i], kRowsTop + i * kRowPitch, kRowTexts[i].name);
    }
    lblBackgroundColor = m_rows[0].lbl, stBackgroundColor = m_rows[0].swatch;
    btnChangeBackgroundColor = m_rows[0].button;
    lblLabelColor = m_rows[1].lbl, stLabelColor = m_rows[1].swatch;
    btnChangeLabelColor = m_rows[1].button;
    lblTextColor = m_rows[2].lbl, stTextColor = m_rows[2].swatch;
    btnChangeTextColor = m_rows[2].button;
    lblHighlightColor = m_rows[3].lbl, stHighlightColor = m_rows[3].swatch;
    btnChangeHighlightColor = m_rows[3].button;
    lblWindowColor = m_rows[4].lbl, stWindowColor = m_rows[4].swatch;
    btnChangeWindowColor = m_rows[4].button;

    btnRestoreDefaults = MakeButton(this, "btnRestoreDefaults", "Restore Defaults", kRowsLeft,
                                    200, 150);
    btnUseDesktopSettings = MakeButton(this, "btnUseDesktopSettings", "Use Desktop Settings",
                                       kButtonLeft + 75 - 150, 200, 150);

    lblCurrentSettings = MakeLabel(this, "lblCurrentSettings", "Current Settings",
                                   TvFont("MS Sans Serif", 13, true));
    lblCurrentSettings->setGeometry(134, 242, 225, 18);
    lblCurrentSettings->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(134, 264, 225, 105);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QFont sampleLabelFont = TvFont(kSampleFace, kSampleHeight, true);
    lblGenericName = MakeLabel(Panel1, "lblGenericName", BoxLabel(TvDrugBox::GenericName),
                               sampleLabelFont);
    lblGenericName->setGeometry(8, 24, 92, 17);
    lblBrandNames = MakeLabel(Panel1, "lblBrandNames", BoxLabel(TvDrugBox::BrandNames),
                              sampleLabelFont);
    lblBrandNames->setGeometry(8, 64, 92, 17);
    rdtGenericName = MakeSampleBox(Panel1, "rdtGenericName", "Malathion", 20);
    rdtBrandNames = MakeSampleBox(Panel1, "rdtBrandNames", "Ovide;", 60);
    rdtHighlightColor = MakeSampleBox(Panel1, "rdtHighlightColor", "", 60);
    rdtHighlightColor->setCurrentFont(TvFont(kSampleFace, kSampleHeight, true));
    rdtHighlightColor->hide();

    btnClose = MakeButton(this, "btnClose", "Close", 209, 392, 75);

    setTabOrder(btnChangeBackgroundColor, btnChangeLabelColor);
    setTabOrder(btnChangeLabelColor, btnChangeTextColor);
    setTabOrder(btnChangeTextColor, btnChangeHighlightColor);
    setTabOrder(btnChangeHighlightColor, btnChangeWindowColor);
    setTabOrder(btnChangeWindowColor, btnRestoreDefaults);
    setTabOrder(btnRestoreDefaults, btnUseDesktopSettings);
    setTabOrder(btnUseDesktopSettings, btnClose);

    connect(btnRestoreDefaults, &QPushButton::clicked, this,
            [this] { TvRunHandler([this] { btnRestoreDefaultsClick(); }); });
    connect(btnUseDesktopSettings, &QPushButton::clicked, this,
            [this] { TvRunHandler([this] { btnUseDesktopSettingsClick(); }); });
    connect(btnClose, &QPushButton::clicked, this,
            [this] { TvRunHandler([this] { btnCloseClick(); }); });
}

TfrmColors::~TfrmColors() {
    if (frmColors == this) frmColors = nullptr;
}

void TfrmColors::BuildRow(Row& row, int iTop, const char* sName) {
    row.lbl = MakeLabel(this, QString("lbl") + sName, row.label, TvFont("MS Sans Serif", 13, true));
    row.lbl->setGeometry(kRowsLeft, iTop, kSwatchLeft - kRowsLeft - 8, 25);
    row.lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    row.swatch = new QFrame(this);
    row.swatch->setObjectName(QString("st") + sName);
    row.swatch->setGeometry(kSwatchLeft, iTop, 50, 25);
    row.swatch->setFrameShape(QFrame::Box);
    row.swatch->setLineWidth(1);
    row.swatch->setAutoFillBackground(true);
    row.swatch->installEventFilter(this);

    row.button = MakeButton(this, QString("btnChange") + sName, "Change...", kButtonLeft, iTop, 75);
    ColorRole role = row.role;
    connect(row.button, &QPushButton::clicked, this,
            [this, role] { TvRunHandler([this, role] { ChangeColor(role); }); });
}

QFrame* TfrmColors::Swatch(ColorRole role) const {
    for (const Row& row : m_rows)
        if (row.role == role) return row.swatch;
    return nullptr;
}

QPushButton* TfrmColors::ChangeButton(ColorRole role) const {
    for (const Row& row : m_rows)
        if (row.role == role) return row.button;
    return nullptr;
}

void TfrmColors::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    if (!pEvent->spontaneous()) TvRunHandler([this] { FormShow(); });
}

bool TfrmColors::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::MouseButtonDblClick) {
        for (const Row& row : m_rows) {
            if (pWatched != row.swatch) continue;
            ColorRole role = row.role;
            TvRunHandler([this, role] { ChangeColor(role); });
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void TfrmColors::FormShow() { UpdateCurrentSettings(); }

void TfrmColors::UpdateCurrentSettings() {
    KX_TRY
        TvSetColor(Panel1, {QPalette::Window}, TvColor(AppColors[ColorRole::Background]));

        QColor label = TvColor(AppColors[ColorRole::Label]);
        TvSetColor(lblGenericName, {QPalette::WindowText}, label);
        TvSetColor(lblBrandNames, {QPalette::WindowText}, label);
        QColor text = TvColor(AppColors[ColorRole::Text]);
        QColor window = TvColor(AppColors[ColorRole::Window]);
        for (QTextEdit* box : {rdtGenericName, rdtBrandNames}) {
            TvSetColor(box, {QPalette::Text}, text);
            TvSetColor(box, {QPalette::Base}, window);
        }
        rdtHighlightColor->setTextColor(TvColor(AppColors[ColorRole::Highlight]));

        QTextCursor mark(rdtBrandNames->document());
        mark.setPosition(0);
        mark.setPosition(kMarkLength, QTextCursor::KeepAnchor);
        mark.setCharFormat(rdtHighlightColor->currentCharFormat());

        for (const Row& row : m_rows)
            TvSetColor(row.swatch, {QPalette::Window}, TvColor(AppColors[row.role]));
        btnChangeBackgroundColor->setFocus();
    KX_CATCH_STD("UpdateCurrentSettings()", kClass)
}

// The main window shows a change while this window is still open; results windows take the
// colours when they are next built.
void TfrmColors::ApplyToMainWindow() {
    if (frmMain != nullptr) frmMain->SetColors();
}

void TfrmColors::ChangeColor(ColorRole role) {
    const char* label = "OnChangeColor()";
    for (const RowText& row : kRowTexts)
        if (row.role == role) label = row.handler;
    KX_TRY
        std::optional<QColor> chosen = TvDialogs().ChooseColor(this, ColorDialog1);
        if (chosen && chosen->isValid()) {
            ColorDialog1 = *chosen;
            AppColors[role] = TvColorRef(*chosen);
            tvRegistry::SetColor(AppColors[role], role);
        }
        UpdateCurrentSettings();
        ApplyToMainWindow();
        ChangeButton(role)->setFocus();
    KX_CATCH_STD(label, kClass)
}

void TfrmColors::btnRestoreDefaultsClick() {
    KX_TRY
        for (int32_t i = 0; i < kColorRoleCount; ++i) {
            AppColors.values[i] = tvRegistry::DefaultColors[i];
            tvRegistry::SetColor(AppColors.values[i], i);
        }
        UpdateCurrentSettings();
        ApplyToMainWindow();
        btnRestoreDefaults->setFocus();
    KX_CATCH_STD("OnRestoreDefaults()", kClass)
}

void TfrmColors::btnUseDesktopSettingsClick() {
    KX_TRY
        // Not stored: the desktop's colours last for this run only.
        AppColors[ColorRole::Background] = kTvSysColorFlag | kTvSysColorMenu;
        AppColors[ColorRole::Window] = kTvSysColorFlag | kTvSysColorWindow;
        AppColors[ColorRole::Text] = kTvSysColorFlag | kTvSysColorWindowText;
        AppColors[ColorRole::Label] = kTvSysColorFlag | kTvSysColorWindowText;
        AppColors[ColorRole::Highlight] = 0x0000FF;
        UpdateCurrentSettings();
        ApplyToMainWindow();
        btnUseDesktopSettings->setFocus();
    KX_CATCH_STD("OnUseDesktopSettings()", kClass)
}

void TfrmColors::btnCloseClick() { close(); }

void TvShowColors(QWidget* pOver) {
    if (frmColors == nullptr) frmColors = new TfrmColors();
    if (pOver != nullptr) TvCentreOver(*frmColors, *pOver);
    TvDialogs().ExecModal(*frmColors);
}
