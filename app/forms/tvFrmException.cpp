/*
 * Builds and runs the modal error dialog. It has two read-only boxes, one for the error message
 * and one for the call path, and a column of three buttons. ShowError fills both boxes from the
 * exception, centres the dialog and runs it modally. Details switches the dialog between a folded
 * and an unfolded height. E-mail first shows a notice, then composes a message whose body MailBody
 * reads back from the two boxes, so the mail carries exactly what the dialog shows.
 */
#include "tvFrmException.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "tvcontact.h"
#include "tvdialogs.h"
#include "tvforms.h"
#include "tvqt.h"
#include "tvshell.h"

namespace {

constexpr int kFoldedClientHeight = TfrmException::kFoldedHeight - TfrmException::kNonClientHeight;

// The vertical scroll bar is always on, so the text width does not jump when a long report starts
// to scroll.
QPlainTextEdit* MakeMemo(QWidget* pParent, const char* sName, int left, int top, int width,
                         int height) {
    auto* memo = new QPlainTextEdit(pParent);
    memo->setObjectName(sName);
    memo->setGeometry(left, top, width, height);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Read-only boxes in the button-face colour; the selection stays visible without focus.
    QPalette palette = memo->palette();
    QColor face = palette.color(QPalette::Active, QPalette::Button);
    palette.setColor(QPalette::Base, face);
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    memo->setPalette(palette);
    return memo;
}

// Every button sits in one column at the same left edge and size; only its top differs.
QPushButton* MakeButton(QWidget* pParent, const char* sName, const char* sCaption, int top) {
    auto* button = new QPushButton(QString::fromLatin1(sCaption), pParent);
    button->setObjectName(sName);
    button->setGeometry(436, top, 75, 25);
    return button;
}

// The program's line breaks are CR LF; a box shows and hands out plain line feeds.
QString BoxText(const char* sText) {
    QString text = TvToQt(sText);
    // Only CR LF pairs are turned into line feeds; a lone CR is left as it is.
    text.replace("\r\n", "\n");
    return text;
}

} // namespace

TfrmException::TfrmException(QWidget* pParent) : QDialog(pParent) {
    setObjectName("frmException");
    setWindowTitle("Error");
    // Leaving out the minimize and maximize hints, together with the fixed-size hint, keeps a
    // title bar with only a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);

    memError = MakeMemo(this, "memError", 16, 16, 405, 111);
    Label1 = new QLabel("Debugging information:", this);
    Label1->setObjectName("Label1");
    Label1->move(16, 152);
    Label1->adjustSize();
    memCallpath = MakeMemo(this, "memCallpath", 16, 171, 405, 113);
    btnOK = MakeButton(this, "btnOK", "&OK", 16);
    btnEmail = MakeButton(this, "btnEmail", "&E-mail", 58);
    btnDetails = MakeButton(this, "btnDetails", "&Details >>", 104);
    // Enter presses OK through the default button, Esc through the dialog's reject.
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnEmail->setAutoDefault(false);
    btnDetails->setAutoDefault(false);
    setTabOrder(btnOK, btnEmail);
    setTabOrder(btnEmail, btnDetails);

    connect(btnOK, &QPushButton::clicked, this, &TfrmException::btnOKClick);
    connect(btnEmail, &QPushButton::clicked, this, &TfrmException::btnEmailClick);
    connect(btnDetails, &QPushButton::clicked, this, &TfrmException::btnDetailsClick);

    // Opens folded; Details is the only thing that changes the height later.
    SetOuterHeight(kFoldedHeight);
}

// Heights are given as the outer window height. Taking off the non-client part gives the client
// size that setFixedSize expects. The width is always kClientWidth.
void TfrmException::SetOuterHeight(int iHeight) {
    setFixedSize(kClientWidth, iHeight - kNonClientHeight);
}

void TfrmException::ShowError(const KxException& exception) {
    memError->setPlainText(BoxText(exception.GetErrorMessage()));
    memCallpath->setPlainText(BoxText(exception.GetCallpath()));
    // A report raised while the dialog is open replaces what it shows.
    if (isVisible()) return;
    // Centres over the main window only while it is visible. Otherwise it centres on the primary
    // screen's free area, and with no screen the position is left unchanged.
    if (QWidget* main = TvMainWindow(); main != nullptr && main->isVisible()) {
        TvCentreOver(*this, *main);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Uses the outer height so that the frame is counted when centring vertically.
        move(area.x() + area.width() / 2 - width() / 2,
             area.y() + area.height() / 2 - OuterHeight() / 2);
    }
    btnOK->setFocus();
    // Blocks until the dialog is closed by OK, Esc or the close button.
    TvDialogs().ExecModal(*this);
}

void TfrmException::ShowWarning(const char* sCaption, const char* sText) {
    // Parenting to the dialog while it is open keeps the message box above the modal dialog;
    // otherwise the active window is used, which may be null.
    QWidget* parent = isVisible() ? this : QApplication::activeWindow();
    TvDialogs().MessageBox(parent, TvToQt(sText), TvToQt(sCaption), TvMbOk, TvMbIconNone);
}

void TfrmException::btnOKClick() { accept(); }

void TfrmException::btnDetailsClick() {
    // The current height is compared with kFoldedLimit rather than matched exactly. Any height up
    // to the limit counts as folded and unfolds.
    if (OuterHeight() <= kFoldedLimit) {
        btnDetails->setText("&Details <<");
        SetOuterHeight(kUnfoldedHeight);
    } else {
        btnDetails->setText("&Details >>");
        SetOuterHeight(kFoldedHeight);
    }
}

// A null title gives an empty name. For example, the title "App" gives "App -- Automated Error
// Message".
KxString TfrmException::MailSubject(const char* sApplicationTitle) {
    KxString subject;
    subject.printf("%s -- Automated Error Message",
                   sApplicationTitle != nullptr ? sApplicationTitle : "");
    return subject;
}

// Reads the boxes as they stand rather than the exception, with marked sections that can be told
// apart when the mail is read.
KxString TfrmException::MailBody() const {
    KxString body("--User Info--\n");
    body << TvFromQt(memError->toPlainText()) << "\n\n"
         << "--Extended Info--\n"
         << TvFromQt(memCallpath->toPlainText()) << "\n--End Of Error Message--";
    return body;
}

void TfrmException::btnEmailClick() {
    KxString warning("This will prepare an email to send to the Tarvio support team (");
    warning << TvSupportEmail << ").\n"
            << "\n"
            // One line a paragraph: the box wraps them to its width.
            << "Your desktop's mail program will open with the report as a new message, for you "
               "to review and send.  If no mail program opens, copy the error message and the "
               "debugging information from this window into a message to the address above.\n";
    // The notice is always shown, and only offers OK, before any attempt to compose the mail.
    TvDialogs().MessageBox(this, TvToQt(warning), "Warning", TvMbOk, TvMbIconNone);

    KxString subject = MailSubject(TvFromQt(QApplication::applicationName()));
    // Started stays silent. Both other results show a warning, and whichever button is pressed
    // there, nothing further happens.
    switch (TvComposeMail(TvSupportEmail, subject, MailBody())) {
    case TvMailResult::Started: break;
    case TvMailResult::NotAvailable:
        TvDialogs().MessageBox(this, "Message Service not available.", "Warning", TvMbOkCancel,
                               TvMbIconNone);
        break;
    case TvMailResult::Failed:
        TvDialogs().MessageBox(this, "E-mail was not able to be sent.", "Warning", TvMbOkCancel,
                               TvMbIconNone);
        break;
    }
}
