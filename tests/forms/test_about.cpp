// The about box and the citation window: their texts, their layout within the fixed client
// area, their links through the desktop, and how the windows' Help menus show them.
#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "Tvfrmabout.h"
#include "Tvfrmcitation.h"
#include "formsfixture.h"
#include "tvFrmRegimenResults.h"
#include "tvabouttext.h"

namespace tvformstest {
namespace {

// Each test shows its window over over_, a plain widget at 100,80 sized 630 by 497, so the
// expected centred positions can be worked out from fixed numbers.
class AboutAndCitation : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        DataDirectory = dataDir_.c_str();
        // Deleted with the other top-level windows when the test ends.
        over_ = new QWidget;
        over_->setGeometry(100, 80, 630, 497);
    }
    // Runs the action while the modal window is up, then closes it with the result.
    void WhileShown(std::function<void(QDialog&)> action) {
        // Queues one answer for a modal run: it runs the action on the shown dialog and then
        // reports Accepted as that dialog's result.
        dialogs_.modalAnswers.push_back([action](QDialog& dialog) {
            action(dialog);
            return static_cast<int>(QDialog::Accepted);
        });
    }
    static std::vector<QLabel*> Labels(const QWidget& window) {
        // Direct children only, so any label placed inside a child widget is left out of the
        // layout and credits checks below.
        QList<QLabel*> labels = window.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return std::vector<QLabel*>(labels.begin(), labels.end());
    }

    QWidget* over_ = nullptr;
};

TEST_F(AboutAndCitation, AboutBoxShowsVersionsAddressesAndCreditsWithinItsClientArea) {
    QPoint position;
    // Read inside the answer, which runs while the box is up.
    WhileShown([&](QDialog& dialog) { position = dialog.pos(); });
    TvShowAbout(over_);
    ASSERT_NE(frmAbout, nullptr);
    ASSERT_EQ(dialogs_.OfKind(Question::Modal).size(), 1u);
    EXPECT_EQ(dialogs_.log[0].dialog, "frmAbout");
    EXPECT_EQ(dialogs_.log[0].caption, "About Tarvio");
    EXPECT_EQ(frmAbout->size(), QSize(384, 369));
    // Centred with integer halves: x = 100 + 315 - 192 = 223 and y = 80 + 248 - 184 = 144.
    EXPECT_EQ(position, QPoint(100 + 630 / 2 - 384 / 2, 80 + 497 / 2 - 369 / 2));

    EXPECT_EQ(frmAbout->lblVersion->text(), "Tarvio 1.3.0");
    EXPECT_EQ(frmAbout->Label17->text(), "Kestrix  5.44");
    EXPECT_EQ(frmAbout->lblEmail->text(), TvSupportEmail);
    EXPECT_EQ(frmAbout->lblWebsite->text(), TvWebSite);
    EXPECT_EQ(frmAbout->lblWebsite2->text(), TvTrainingPage);
    EXPECT_EQ(frmAbout->lblWebsite3->text(), TvDownloadPage);
    // The sentence is wrapped at blanks only; its download address lies under the link.
    QString sentence = frmAbout->Label19->text();
    // Turning the breaks back into blanks must give the sentence exactly, so the wrapping only
    // replaced blanks and neither dropped nor added text.
    EXPECT_EQ(QString(sentence).replace('\n', ' '), TvToQt(TvAboutUpdateSentence().GetCString()));
    EXPECT_TRUE(frmAbout->Label19->geometry().contains(frmAbout->lblWebsite3->geometry()));
    // Each wrapped line, trimmed of the blank at its break, must fit the label's width in the
    // label's own font.
    for (const QString& line : sentence.split('\n'))
        EXPECT_LE(frmAbout->Label19->fontMetrics().horizontalAdvance(line.trimmed()),
                  frmAbout->Label19->width());

    // Every text is whole inside the window, and none covers another, but for the link laid
    // over its sentence.
    std::vector<QLabel*> labels = Labels(*frmAbout);
    std::vector<std::string> credits;
    for (QLabel* label : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_TRUE(frmAbout->rect().contains(label->geometry()));
        // Wrapping labels need the height their width calls for; the rest, but for Image2, need at
        // least their size hint in both directions.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else if (label != frmAbout->Image2) {
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_GE(label->height(), label->sizeHint().height());
        }
        // Every pair is checked from both sides; any pair with lblWebsite3 on either side is
        // skipped, as that link is meant to lie over Label19.
        for (QLabel* other : labels) {
            if (other != label && other != frmAbout->lblWebsite3 &&
                label != frmAbout->lblWebsite3) {
                EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                    << other->objectName().toStdString();
            }
        }
        // Credits are the texts of all labels lower than Label7, collected in the order
        // findChildren returned them, which the expected list below must match.
        if (label->y() > frmAbout->Label7->y()) credits.push_back(label->text().toStdString());
    }
    // Panel2 must start no higher than the last row of the wrapped sentence.
    EXPECT_GE(frmAbout->Panel2->y(), frmAbout->Label19->geometry().bottom());
    EXPECT_EQ(credits, (std::vector<std::string>{"Concept:", "The Tarvio project team",
                                                 "Programming:", "The Tarvio developers",
                                                 "Consultants:",
                                                 "Cancer registrars of the Tarvio user community,",
                                                 "who review the drug and regimen records"}));
}

TEST_F(AboutAndCitation, AboutLinksOpenThroughTheDesktopAndSayWhenTheyCannot) {
    // Member pointers let one answer reach the right label on whatever TfrmAbout the modal run
    // passes in.
    struct Link {
        QLabel* TfrmAbout::*label;
        std::string opened;
        const char* failure;
    };
    const Link links[] = {
        {&TfrmAbout::lblEmail, std::string("mailto:") + TvSupportEmail, "Cannot send email."},
        {&TfrmAbout::lblWebsite, TvWebSite, TvCannotOpenBrowser},
        {&TfrmAbout::lblWebsite2, TvTrainingPage, TvCannotOpenBrowser},
        {&TfrmAbout::lblWebsite3, TvDownloadPage, TvCannotOpenBrowser},
    };
    // Every link runs once with the desktop reporting success and once with it reporting failure.
    for (bool works : {true, false}) {
        shell_.linkResult = works;
        for (const Link& link : links) {
            SCOPED_TRACE(link.opened);
            // Cleared for each link so the checks below see only this run's opened link and
            // message boxes.
            shell_.links.clear();
            dialogs_.log.clear();
            WhileShown([&](QDialog& dialog) {
                auto& about = static_cast<TfrmAbout&>(dialog);
                QLabel* label = about.*link.label;
                EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
                QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            });
            TvShowAbout(over_);
            // The desktop is asked for the link whether or not it then succeeds.
            EXPECT_EQ(shell_.links, std::vector<std::string>{link.opened});
            std::vector<Question> boxes = dialogs_.Boxes();
            if (works) {
                EXPECT_TRUE(boxes.empty());
            } else {
                ASSERT_EQ(boxes.size(), 1u);
                // The address follows the message, to be copied by hand.
                std::string address =
                    link.opened.substr(link.opened.rfind("mailto:", 0) == 0 ? 7 : 0);
                // rfind with position 0 is a starts-with test; a mailto: link drops its
                // seven-letter prefix, so only the bare address follows the message.
                EXPECT_EQ(boxes[0].text.toStdString(),
                          std::string(link.failure) + "\n\n" + address);
                EXPECT_EQ(boxes[0].caption, "Error");
            }
        }
    }
}

TEST_F(AboutAndCitation, CitationNamesTheDatabaseVersionAndReleaseDate) {
    int result = -1;
    // Answered by hand rather than through WhileShown, so the result returned is the one set by
    // clicking btnOk, not a fixed Accepted.
    dialogs_.modalAnswers.push_back([&](QDialog& dialog) {
        auto& citation = static_cast<TfrmCitation&>(dialog);
        EXPECT_EQ(citation.size(), QSize(350, 119));
        EXPECT_EQ(citation.Label5->text(), "Suggested citation for Tarvio:  ");
        EXPECT_TRUE(citation.Label5->font().bold());
        EXPECT_TRUE(citation.Label5->font().underline());
        QString text = citation.lblCitation->text();
        EXPECT_EQ(text, TvToQt(TvCitationText().GetCString()));
        EXPECT_TRUE(text.contains(
            "Tarvio Antineoplastic Drug Database, version 1.3.0, release date 12-13-2026.  "));
        // The geometry is fixed, so the fit check below uses the same 297 and 64.
        EXPECT_EQ(citation.lblCitation->geometry(), QRect(40, 27, 297, 64));
        // The whole citation fits its fixed box.
        EXPECT_LE(citation.lblCitation->heightForWidth(297), 64);
        QTest::mouseClick(citation.btnOk, Qt::LeftButton);
        result = citation.result();
        return result;
    });
    TvShowCitation(over_);
    ASSERT_NE(frmCitation, nullptr);
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(dialogs_.log.size(), 1u);
    EXPECT_EQ(dialogs_.log[0].caption, "Suggested Citation");
}

TEST_F(AboutAndCitation, ResultsWindowsShowThemFromTheirHelpMenus) {
    TfrmRegimen window(nullptr, "FOLFOX4");
    // Citation first, then about, so the modal log must list them in that order.
    for (const char* action : {"mitHelpCitation", "mitHelpAbout"}) Choose(window, action);
    std::vector<Question> shown = dialogs_.OfKind(Question::Modal);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].dialog, "frmCitation");
    EXPECT_EQ(shown[1].dialog, "frmAbout");
    // Centred over the window that asked.
    QPoint centre = window.geometry().center();
    // Within two pixels, allowing for how integer halves of the sizes round.
    EXPECT_LE((frmAbout->geometry().center() - centre).manhattanLength(), 2);
}

} // namespace
} // namespace tvformstest
