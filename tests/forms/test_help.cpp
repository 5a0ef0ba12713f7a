// The help window over the pages in help/ beside the test program (the build copies them there).
#include <QAction>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formsfixture.h"
#include "tvFrmDrugResults.h"
#include "tvabouttext.h"
#include "tvhelp.h"

namespace tvformstest {
namespace {

class Help : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        DataDirectory = dataDir_.c_str();
    }
    void TearDown() override {
        TvSetHelpDirectory("");
        FormsTest::TearDown();
    }
    static QString Page(const TvHelpWindow& window) {
        return window.GetBrowser()->source().fileName();
    }
    void ExpectNotFoundWarning() {
        std::vector<Question> boxes = dialogs_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The Tarvio Help file was not found.");
        EXPECT_EQ(boxes[0].caption, "Tarvio Help Error");
        EXPECT_EQ(boxes[0].buttons, TvMbOk);
        EXPECT_EQ(boxes[0].icon, TvMbIconWarning);
    }
};

TEST_F(Help, ContentsAndIndexOpensTheIntroductionInOneHelpWindow) {
    TfrmDrug window(nullptr, false, "cisplatin");
    QAction* contents = window.findChild<QAction*>("mitHelpHelp");
    ASSERT_NE(contents, nullptr);
    contents->trigger();

    TvHelpWindow* help = TvHelpViewer();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Tarvio Help");
    EXPECT_EQ(Page(*help), "Introduction_to_Tarvio.html");
    EXPECT_TRUE(help->GetBrowser()->toPlainText().contains("Introduction to Tarvio"));
    EXPECT_TRUE(dialogs_.log.empty());

    // A page link stays in the window; asking again brings the same window back to the topic.
    emit help->GetBrowser()->anchorClicked(QUrl("Searching_Drugs.html"));
    EXPECT_EQ(Page(*help), "Searching_Drugs.html");
    TvShowHelp(&window);
    EXPECT_EQ(TvHelpViewer(), help);
    EXPECT_EQ(Page(*help), "Introduction_to_Tarvio.html");

    TvSetupHelp(true);
    EXPECT_EQ(TvHelpViewer(), nullptr);
}

TEST_F(Help, WebAndMailLinksGoToTheDesktopAndAMissingPageIsSaid) {
    TvShowHelp(nullptr);
    TvHelpWindow* help = TvHelpViewer();
    ASSERT_NE(help, nullptr);
    QTextBrowser* browser = help->GetBrowser();
    emit browser->anchorClicked(QUrl("https://tarvio.example.org/"));
    emit browser->anchorClicked(QUrl("mailto:support@tarvio.example.org"));
    EXPECT_EQ(shell_.links, (std::vector<std::string>{"https://tarvio.example.org/",
                                                      "mailto:support@tarvio.example.org"}));
    EXPECT_EQ(Page(*help), "Introduction_to_Tarvio.html");
    EXPECT_TRUE(dialogs_.log.empty());

    emit browser->anchorClicked(QUrl("No_Such_Page.html"));
    ExpectNotFoundWarning();
    EXPECT_EQ(Page(*help), "Introduction_to_Tarvio.html");
}

TEST_F(Help, MissingHelpPagesGiveTheWarningAndNoWindow) {
    TvSetHelpDirectory((dir_ / "nothing here/").c_str());
    TfrmDrug window(nullptr, false, "cisplatin");
    window.findChild<QAction*>("mitHelpHelp")->trigger();
    ExpectNotFoundWarning();
    EXPECT_EQ(TvHelpViewer(), nullptr);
}

// Every page link of every help page leads to a page that is there.
TEST_F(Help, EveryLinkBetweenThePagesResolves) {
    std::filesystem::path directory = TvHelpDirectory().GetCString();
    ASSERT_TRUE(std::filesystem::exists(directory / (std::string(TvHelpTopic) + ".html")));
    std::regex link("href=\"([^\"#:]*)(#[^\"]*)?\"");
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        std::ifstream file(entry.path());
        std::stringstream html;
        html << file.rdbuf();
        std::string text = html.str();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
             it != std::sregex_iterator(); ++it) {
            std::string target = (*it)[1];
            if (target.empty()) continue;
            EXPECT_TRUE(std::filesystem::exists(directory / target))
                << entry.path().filename() << " links to " << target;
        }
    }
    EXPECT_GT(pages, 1);
}

} // namespace
} // namespace tvformstest
