// The desktop program: starts the record-file engine, builds the long-lived windows and runs
// the message loop until the main window closes.
#include <QPointer>
#include <QWidget>

#include <exception>
#include <vector>

#include "Tvfrmabout.h"
#include "Tvfrmcitation.h"
#include "Tvfrmmain.h"
#include "kxengine.h"
#include "kxexception.h"
#include "tvFrmException.h"
#include "tvapplication.h"
#include "tvclientupdate.h"
#include "tvdialogs.h"
#include "tvforms.h"
#include "tvfrmColors.h"
#include "tvqt.h"

namespace {

void ShowStartupFailure(const KxException& exception) {
    TvDialogs().MessageBox(nullptr, TvToQt(exception.GetErrorMessage()),
                           TvToQt(exception.GetSource()), TvMbOk, TvMbIconError);
}

// The application owns every window: the main window goes first, so that what it saves on
// closing can still be reported, then whatever else is open, then the error report dialog.
void ReleaseWindows() {
    delete frmMain;
    frmMain = nullptr;
    std::vector<QPointer<QWidget>> remaining;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != frmException && widget->parentWidget() == nullptr)
            remaining.emplace_back(widget);
    // A window may delete windows of its own when it goes.
    for (QPointer<QWidget>& widget : remaining) delete widget.data();
    delete frmException;
    frmException = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    TvApplication application(argc, argv);
    try {
        KxEngineStartup();
        // The hand-over to an update program: the shipped developer tag keeps it from doing
        // anything, and whatever it raises never keeps the program from starting. When it has
        // started the update program, the engine is already shut down and this program ends.
        if (TvRunUpdateCheck()) return 0;
        TvApplication::setApplicationName("Tarvio");
        // The main window's closing ends the program even while results windows are open.
        TvApplication::setQuitOnLastWindowClosed(false);

        frmException = new TfrmException();
        frmMain = new TfrmMain();
        frmMain->show();
        frmAbout = new TfrmAbout();
        frmCitation = new TfrmCitation();
        frmColors = new TfrmColors();

        TvApplication::exec();
    } catch (const KxException& e) {
        ShowStartupFailure(e);
    } catch (const std::exception& e) {
        ShowStartupFailure(KxException(e, "main()", "Tarvio"));
    }
    try {
        ReleaseWindows();
    } catch (...) {
    }
    KxEngineShutdown();
    return 0;
}
