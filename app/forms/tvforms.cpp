#include "tvforms.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "Tvfrmmain.h"
#include "tvFrmException.h"
#include "tvabouttext.h"
#include "tvcontact.h"
#include "tvdialogs.h"
#include "tverrorreport.h"
#include "tvqt.h"
#include "tvshell.h"

TfrmException* frmException = nullptr;
TfrmMain* frmMain = nullptr;
TfrmAbout* frmAbout = nullptr;
TfrmCitation* frmCitation = nullptr;
TfrmColors* frmColors = nullptr;

namespace {

// Resolves the error report dialog at each report, so that a window may keep the reporter for
// its lifetime; before the dialog exists (and after it is gone) reports are plain boxes.
class TvFormsReporter : public TvErrorReporter {
public:
    void ShowError(const KxException& exception) override {
        if (frmException != nullptr) {
            frmException->ShowError(exception);
            return;
        }
        TvDialogs().MessageBox(nullptr, TvToQt(exception.GetErrorMessage()),
                               TvToQt(exception.GetSource()), TvMbOk, TvMbIconError);
    }
    void ShowWarning(const char* sCaption, const char* sText) override {
        if (frmException != nullptr) {
            frmException->ShowWarning(sCaption, sText);
            return;
        }
        TvDialogs().MessageBox(nullptr, TvToQt(sText), TvToQt(sCaption), TvMbOk, TvMbIconNone);
    }
};

} // namespace

QWidget* TvMainWindow() { return frmMain; }

TvErrorReporter& TvReporter() {
    static TvFormsReporter reporter;
    return reporter;
}

// Placed by client areas: a window that has not been shown yet has no frame, so frame positions
// would put it a title bar's height off under a window manager.
void TvCentreOver(QWidget& window, const QWidget& over) {
    QRect area = over.geometry();
    int left = area.x() + over.width() / 2 - window.width() / 2;
    int top = area.y() + over.height() / 2 - window.height() / 2;
    window.setGeometry(left, top, window.width(), window.height());
}

void TvPlaceOver(QWidget& window, const QWidget& over) {
    window.setGeometry(over.geometry().x(), over.geometry().y(), window.width(), window.height());
}

bool TvOpenLinkOrSay(QWidget* pParent, const char* sUrl) {
    if (TvOpenLink(sUrl)) return true;
    QString url = TvToQt(sUrl);
    bool mail = url.startsWith("mailto:", Qt::CaseInsensitive);
    // The plain address, which the user can copy into a mail program or a browser.
    QString address = mail ? url.mid(7).section('?', 0, 0) : url;
    TvDialogs().MessageBox(
        pParent, QString(mail ? TvCannotSendEmail : TvCannotOpenBrowser) + "\n\n" + address,
        TvLinkErrorCaption, TvMbOk, TvMbIconNone);
    return false;
}

bool TvEmailSupport(QWidget* pParent) {
    return TvOpenLinkOrSay(pParent, TvMailtoLink(TvSupportEmail));
}

TvHelpMenu TvAddHelpMenu(QMenuBar& bar, const char* sContentsCaption) {
    TvHelpMenu help{};
    help.menu = bar.addMenu("Help");
    help.menu->setObjectName("mitHelp");
    auto item = [&](const char* sName, const char* sCaption) {
        QAction* action = help.menu->addAction(QString::fromLatin1(sCaption));
        action->setObjectName(sName);
        return action;
    };
    help.email = item("mitHelpEmail", "E-Mail Tarvio...");
    help.separator = help.menu->addSeparator();
    help.contents = item("mitHelpHelp", sContentsCaption);
    help.citation = item("mitHelpCitation", "Suggested Citation...");
    help.about = item("mitHelpAbout", "About...");
    return help;
}
