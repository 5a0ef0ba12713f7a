#include "tvdlgDataDirectory.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <memory>
#include <optional>

#include "kxexception.h"
#include "tvapplication.h"
#include "tvdialogs.h"
#include "tvforms.h"
#include "tvqt.h"

namespace {

constexpr const char* kClass = "TdlgDataDirectory";

// A directory is a name in the file system's own encoding, not a text of the program's code
// page: converted as text, a folder picked or typed with a letter outside ASCII would name a
// directory that does not exist.
QString FromFileName(const KxString& sName) { return QFile::decodeName(sName.GetCString()); }
KxString ToFileName(const QString& name) {
    QByteArray bytes = QFile::encodeName(name);
    bytes.replace('\0', '?');
    return KxString(bytes.constData());
}

QPushButton* MakeButton(QWidget* pParent, const char* sName, const char* sCaption, int left,
                        int top) {
    auto* button = new QPushButton(QString::fromLatin1(sCaption), pParent);
    button->setObjectName(sName);
    button->setGeometry(left, top, 75, 25);
    // Enter in the edit box must not press whichever button comes first.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TdlgDataDirectory::TdlgDataDirectory(QWidget* pOwner, uint8_t uMode)
    : QDialog(pOwner), m_logic(uMode) {
    setObjectName("dlgDataDirectory");
    setWindowTitle(QString::fromLatin1(m_logic.GetCaption()));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(TvFont("MS Sans Serif", 11));

    lblDataorHistory = new QLabel(QString::fromLatin1(m_logic.GetLabel()), this);
    lblDataorHistory->setObjectName("lblDataorHistory");
    lblDataorHistory->move(24, 16);
    lblDataorHistory->adjustSize();

    edtDataDirectory = new QLineEdit(this);
    edtDataDirectory->setObjectName("edtDataDirectory");
    edtDataDirectory->setGeometry(24, 32, 265, 21);
    btnBrowse = MakeButton(this, "btnBrowse", "Browse...", 304, 32);

    chkUseHistory = new QCheckBox("Use History", this);
    chkUseHistory->setObjectName("chkUseHistory");
    chkUseHistory->setGeometry(24, 64, 97, 17);
    chkUseHistory->setChecked(m_logic.GetUseHistoryTicked());
    chkUseHistory->setVisible(m_logic.ShowsUseHistory());

    btnDefault = MakeButton(this, "btnDefault", "Use Default", 24, 88);
    btnDefault->setVisible(m_logic.ShowsUseDefault());
    btnClearHistory = MakeButton(this, "btnClearHistory", "Clear History", 24, 88);
    btnClearHistory->setVisible(m_logic.ShowsClearHistory());
    btnOk = MakeButton(this, "btnOk", "Ok", 216, 88);
    btnCancel = MakeButton(this, "btnCancel", "Cancel", 304, 88);

    auto handle = [this](QPushButton* button, void (TdlgDataDirectory::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { TvRunHandler([this, handler] { (this->*handler)(); }); });
    };
    handle(btnBrowse, &TdlgDataDirectory::btnBrowseClick);
    handle(btnDefault, &TdlgDataDirectory::btnDefaultClick);
    handle(btnClearHistory, &TdlgDataDirectory::btnClearHistoryClick);
    handle(btnOk, &TdlgDataDirectory::btnOkClick);
    handle(btnCancel, &TdlgDataDirectory::btnCancelClick);
}

void TdlgDataDirectory::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    if (!pEvent->spontaneous()) TvRunHandler([this] { FormShow(); });
}

void TdlgDataDirectory::FormShow() {
    edtDataDirectory->setText(FromFileName(m_logic.GetInitialText()));
}

void TdlgDataDirectory::btnBrowseClick() {
    KX_TRY
        std::optional<QString> folder = TvDialogs().ChooseFolder(
            this, edtDataDirectory->text(), QString::fromLatin1(kBrowseDirectoryTitle));
        if (folder && !folder->isEmpty()) edtDataDirectory->setText(*folder);
    KX_CATCH_STD("OnBrowseClick()", kClass)
}

void TdlgDataDirectory::btnDefaultClick() {
    edtDataDirectory->setText(FromFileName(m_logic.GetDefaultText()));
}

void TdlgDataDirectory::btnClearHistoryClick() { TvDirectoryDialog::ClearHistory(); }

void TdlgDataDirectory::btnOkClick() {
    TvDirectoryOkOutcome outcome =
        m_logic.Ok(ToFileName(edtDataDirectory->text()), chkUseHistory->isChecked());
    edtDataDirectory->setText(FromFileName(outcome.boxText));
    if (outcome.accepted) {
        done(QDialog::Accepted);
        return;
    }
    TvDialogs().MessageBox(this, TvToQt(outcome.messageText), TvToQt(outcome.messageCaption),
                           TvMbOk, TvMbIconNone);
    edtDataDirectory->setFocus();
}

void TdlgDataDirectory::btnCancelClick() { done(QDialog::Rejected); }

int TvShowDataDirectory(QWidget* pOwner, int iMode) {
    auto dialog = std::make_unique<TdlgDataDirectory>(pOwner, static_cast<uint8_t>(iMode));
    if (QWidget* main = TvMainWindow(); main != nullptr && main->isVisible())
        TvCentreOver(*dialog, *main);
    return TvDialogs().ExecModal(*dialog);
}
