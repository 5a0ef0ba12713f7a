/*
 * Builds a fixed-size modal dialog that shows a bold, underlined heading, a word-wrapped citation
 * the user can select with the mouse, and an Ok button that accepts the dialog. The constructor
 * fills in the citation text as its last step. TvShowCitation reuses the single instance held in
 * frmCitation, creating it on the first request, centres it over the given window when there is
 * one, and runs it modally. The destructor clears frmCitation only when it points at this dialog,
 * so the next request builds a new one.
 */
#include "Tvfrmcitation.h"

#include <QLabel>
#include <QPushButton>

#include "kxexception.h"
#include "tvabouttext.h"
#include "tvapplication.h"
#include "tvdialogs.h"
#include "tvforms.h"
#include "tvqt.h"

namespace {

constexpr const char* kClass = "TfrmCitation";
constexpr int kClientWidth = 350;
constexpr int kClientHeight = 119;

} // namespace

TfrmCitation::TfrmCitation(QWidget* pParent) : QDialog(pParent) {
    setObjectName("frmCitation");
    setWindowTitle(TvCitationCaption);
    // Title bar, system menu and close button, but a fixed size: the frame cannot be dragged
    // bigger, because every child has an absolute place.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(TvFont("MS Sans Serif", 11));
    setFixedSize(kClientWidth, kClientHeight);

    Label5 = new QLabel(TvToQt(TvCitationHeading), this);
    Label5->setObjectName("Label5");
    QFont heading = Label5->font();
    heading.setBold(true);
    heading.setUnderline(true);
    Label5->setFont(heading);
    Label5->move(16, 9);
    Label5->adjustSize();

    lblCitation = new QLabel(this);
    lblCitation->setObjectName("lblCitation");
    lblCitation->setTextFormat(Qt::PlainText);
    lblCitation->setWordWrap(true);
    lblCitation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The citation's box, 297 wide and 64 tall; the text wraps within it and is not scrolled.
    lblCitation->setGeometry(40, 27, 297, 64);
    // Users copy the citation into their own work.
    lblCitation->setTextInteractionFlags(Qt::TextSelectableByMouse);

    btnOk = new QPushButton("Ok", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(136, 88, 75, 25);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });

    SetCitationText();
}

TfrmCitation::~TfrmCitation() {
    if (frmCitation == this) frmCitation = nullptr;
}

// The text is built when the dialog is made, not each time it is shown. Any failure is caught
// here, labelled with this method and the class name.
void TfrmCitation::SetCitationText() {
    KX_TRY
        lblCitation->setText(TvToQt(TvCitationText().GetCString()));
    KX_CATCH_STD("SetCitationText()", kClass)
}

void TfrmCitation::btnOkClick() { accept(); }

// The lambda captures pOver by value, because TvRunHandler may run it after this function returns.
void TvShowCitation(QWidget* pOver) {
    TvRunHandler([pOver] {
        if (frmCitation == nullptr) frmCitation = new TfrmCitation();
        if (pOver != nullptr) TvCentreOver(*frmCitation, *pOver);
        TvDialogs().ExecModal(*frmCitation);
    });
}
