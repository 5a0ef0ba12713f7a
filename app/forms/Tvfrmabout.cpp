#include "Tvfrmabout.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <vector>

#include "Tvfrmmain.h"
#include "kxexception.h"
#include "tvabouttext.h"
#include "tvapplication.h"
#include "tvdialogs.h"
#include "tvforms.h"
#include "tvqt.h"
#include "tvshell.h"

namespace {

constexpr const char* kClass = "TfrmAbout";

constexpr int kClientWidth = 384;
constexpr int kClientHeight = 369;
constexpr int kTextLeft = 16;
constexpr int kTextWidth = kClientWidth - 2 * kTextLeft;
constexpr int kTopRule = 48;
// The team's rule stands here, or lower when the information above needs the room.
constexpr int kTeamRule = 216;
constexpr int kRuleHeight = 2;
constexpr int kGap = 3;
constexpr int kSectionGap = 8;
// Credited names stand in a column right of their headings.
constexpr int kCreditLeft = 104;
constexpr int kCreditWidth = kClientWidth - kCreditLeft - kTextLeft;

// The credit labels in the order the lines fill them.
constexpr const char* kCreditHeadingNames[] = {"Label8", "Label11", "Label13"};
constexpr const char* kCreditLineNames[] = {"Label9",  "Label10", "Label12",
                                            "Label14", "Label15", "Label16"};

QFont WindowFont() { return TvFont("MS Sans Serif", 11); }

QFrame* MakeRule(QWidget* pParent, const char* sName, int iTop) {
    auto* rule = new QFrame(pParent);
    rule->setObjectName(sName);
    rule->setGeometry(0, iTop, kClientWidth, kRuleHeight);
    rule->setAutoFillBackground(true);
    TvSetColor(rule, {QPalette::Window}, rule->palette().color(QPalette::Dark));
    return rule;
}

void MakeHeading(QLabel* pLabel) {
    QFont font = pLabel->font();
    font.setBold(true);
    font.setUnderline(true);
    pLabel->setFont(font);
    pLabel->adjustSize();
}

// Where the line breaks of a text fall when it is wrapped at blanks to a width: the positions
// of the blanks that become line breaks. Of two blanks in a row the second breaks, so that no
// line starts with a blank.
std::vector<int> WrapPoints(const QString& text, const QFontMetrics& metrics, int iWidth) {
    std::vector<int> breaks;
    int lineStart = 0;
    int lastBlank = -1;
    for (int i = 0; i <= text.size(); ++i) {
        bool end = i == text.size();
        if (!end && text[i] != ' ') continue;
        if (!end && i + 1 < text.size() && text[i + 1] == ' ') continue;
        if (metrics.horizontalAdvance(text.mid(lineStart, i - lineStart).trimmed()) > iWidth &&
            lastBlank > lineStart) {
            breaks.push_back(lastBlank);
            lineStart = lastBlank + 1;
        }
        lastBlank = i;
    }
    return breaks;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* pParent) : QDialog(pParent) {
    setObjectName("frmAbout");
    setWindowTitle(TvAboutCaption);
    // A single fixed border and no border icons: only Close closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(WindowFont());

    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(16, 8, 33, 33);
    Image2->setScaledContents(true);
    Image2->setPixmap(TarvioLogo(66));

    lblVersion = new QLabel(TvToQt(TvAboutVersionLine().GetCString()), this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->move(72, 8);
    lblVersion->adjustSize();
    Label17 = new QLabel(TvToQt(TvAboutLibraryLine), this);
    Label17->setObjectName("Label17");
    Label17->move(72, 24);
    Label17->adjustSize();

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(288, 8, 75, 25);
    btnClose->setDefault(true);
    btnClose->setFocus();
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    Panel1 = MakeRule(this, "Panel1", kTopRule);

    // The information, stacked from the rule down; each text is followed by its link.
    int top = kTopRule + kRuleHeight + kSectionGap;
    Label6 = MakeLabel("Label6", TvAboutInformationHeading, top);
    MakeHeading(Label6);
    top = Label6->geometry().bottom() + 1 + kGap;
    Label1 = MakeLabel("Label1", TvToQt(TvAboutEmailIntro), top, true);
    lblEmail = MakeLink("lblEmail", TvSupportEmail, Label1->geometry().bottom() + 1);
    Label2 = MakeLabel("Label2", TvToQt(TvAboutWebSiteIntro), lblEmail->geometry().bottom() + 1 +
                                                                 kGap, true);
    lblWebsite = MakeLink("lblWebsite", TvWebSite, Label2->geometry().bottom() + 1);
    Label3 = MakeLabel("Label3", TvToQt(TvAboutTrainingIntro),
                       lblWebsite->geometry().bottom() + 1 + kGap, true);
    lblWebsite2 = MakeLink("lblWebsite2", TvTrainingPage, Label3->geometry().bottom() + 1);
    Label19 = MakeLabel("Label19", TvToQt(TvAboutUpdateSentence().GetCString()),
                        lblWebsite2->geometry().bottom() + 1 + kGap);
    lblWebsite3 = MakeLink("lblWebsite3", TvDownloadPage, Label19->y());
    PlaceUpdateLink();

    Panel2 = MakeRule(this, "Panel2",
                      std::max(kTeamRule, Label19->geometry().bottom() + 1 + kSectionGap));
    Label7 = MakeLabel("Label7", TvAboutTeamHeading, Panel2->y() + kRuleHeight + kSectionGap);
    MakeHeading(Label7);
    int bottom = BuildCredits(Label7->geometry().bottom() + 1 + kGap);

    setFixedSize(kClientWidth, std::max(kClientHeight, bottom + kSectionGap));
}

TfrmAbout::~TfrmAbout() {
    if (frmAbout == this) frmAbout = nullptr;
}

QLabel* TfrmAbout::MakeLabel(const char* sName, const QString& caption, int iTop, bool bWrap) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(sName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(bWrap);
    label->move(kTextLeft, iTop);
    if (bWrap) label->resize(kTextWidth, label->heightForWidth(kTextWidth));
    else label->adjustSize();
    return label;
}

// Blue, underlined, with the hand; a click opens the caption.
QLabel* TfrmAbout::MakeLink(const char* sName, const char* sAddress, int iTop) {
    QLabel* link = MakeLabel(sName, TvToQt(sAddress), iTop);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    TvSetColor(link, {QPalette::WindowText}, Qt::blue);
    link->setCursor(Qt::PointingHandCursor);
    link->adjustSize();
    link->installEventFilter(this);
    return link;
}

// The download page's link lies over the address inside the update sentence. The sentence is
// wrapped at blanks here rather than by the label, so that the address stays on one line and
// its place is known.
void TfrmAbout::PlaceUpdateLink() {
    QString sentence = Label19->text();
    QFontMetrics metrics(Label19->font());
    std::vector<int> breaks = WrapPoints(sentence, metrics, kTextWidth);
    QString wrapped = sentence;
    for (int at : breaks) wrapped[at] = '\n';
    Label19->setText(wrapped);
    int lines = static_cast<int>(breaks.size()) + 1;
    Label19->resize(kTextWidth, Label19->sizeHint().height());
    // The label's own line pitch, which need not be the font's line spacing.
    int pitch = Label19->height() / lines;

    int at = sentence.indexOf(lblWebsite3->text());
    int line = 0, lineStart = 0;
    for (int point : breaks) {
        if (point >= at) break;
        ++line;
        lineStart = point + 1;
    }
    lblWebsite3->move(Label19->x() +
                          metrics.horizontalAdvance(sentence.mid(lineStart, at - lineStart)),
                      Label19->y() + line * pitch);
    // Opaque, so that the plain address beneath does not show through.
    lblWebsite3->setAutoFillBackground(true);
    lblWebsite3->raise();
}

int TfrmAbout::BuildCredits(int iTop) {
    int top = iTop;
    size_t nextLine = 0;
    size_t heading = 0;
    for (const TvCreditRow& row : TvAboutCredits) {
        QLabel* title =
            MakeLabel(kCreditHeadingNames[heading++ % std::size(kCreditHeadingNames)],
                      TvToQt(row.heading), top);
        title->move(kTextLeft + 8, top);
        for (const char* text : row.lines) {
            if (text == nullptr) continue;
            QLabel* credit =
                MakeLabel(kCreditLineNames[nextLine++ % std::size(kCreditLineNames)],
                          TvToQt(text), top, true);
            credit->setGeometry(kCreditLeft, top, kCreditWidth,
                                credit->heightForWidth(kCreditWidth));
            top = credit->geometry().bottom() + 1;
        }
        top = std::max(top, title->geometry().bottom() + 1) + kGap;
    }
    return top;
}

bool TfrmAbout::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton) {
        if (pWatched == lblEmail) lblEmailClick();
        else if (pWatched == lblWebsite) lblWebsiteClick();
        else if (pWatched == lblWebsite2) lblWebsite2Click();
        else if (pWatched == lblWebsite3) lblWebsite3Click();
        else return QDialog::eventFilter(pWatched, pEvent);
        return true;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void TfrmAbout::OnEmailClick() {
    KX_TRY
        // The label shows the support address, which is what this opens.
        TvEmailSupport(this);
    KX_CATCH_STD("OnEmailClick()", kClass)
}

void TfrmAbout::OnWebsiteClick(QLabel* pLink) {
    KX_TRY
        TvOpenLinkOrSay(this, TvFromQt(pLink->text()));
    KX_CATCH_STD("OnWebsiteClick()", kClass)
}

void TfrmAbout::lblEmailClick() {
    TvRunHandler([this] { OnEmailClick(); });
}

void TfrmAbout::lblWebsiteClick() {
    TvRunHandler([this] { OnWebsiteClick(lblWebsite); });
}

void TfrmAbout::lblWebsite2Click() {
    TvRunHandler([this] { OnWebsiteClick(lblWebsite2); });
}

void TfrmAbout::lblWebsite3Click() {
    TvRunHandler([this] { OnWebsiteClick(lblWebsite3); });
}

void TfrmAbout::btnCloseClick() { accept(); }

void TvShowAbout(QWidget* pOver) {
    TvRunHandler([pOver] {
        if (frmAbout == nullptr) frmAbout = new TfrmAbout();
        if (pOver != nullptr) TvCentreOver(*frmAbout, *pOver);
        TvDialogs().ExecModal(*frmAbout);
    });
}
