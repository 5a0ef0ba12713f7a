// The help window over the pages in help/ beside the test program (the build copies them there).
#include <QAction>
#include <QComboBox>
#include <QTextBrowser>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formsfixture.h"
#include "tvFrmDrugResults.h"
#include "tvFrmRegimenResults.h"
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
    Choose(window, "mitHelpHelp");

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

    // When the desktop cannot open them, the box gives the address to copy.
    shell_.linkResult = false;
    emit browser->anchorClicked(QUrl("https://tarvio.example.org/"));
    emit browser->anchorClicked(QUrl("mailto:support@tarvio.example.org"));
    std::vector<Question> boxes = dialogs_.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QString(TvCannotOpenBrowser) + "\n\nhttps://tarvio.example.org/");
    EXPECT_EQ(boxes[1].text, "Cannot send email.\n\nsupport@tarvio.example.org");
    dialogs_.log.clear();
    shell_.linkResult = true;

    emit browser->anchorClicked(QUrl("No_Such_Page.html"));
    ExpectNotFoundWarning();
    EXPECT_EQ(Page(*help), "Introduction_to_Tarvio.html");
}

TEST_F(Help, MissingHelpPagesGiveTheWarningAndNoWindow) {
    TvSetHelpDirectory((dir_ / "nothing here/").c_str());
    TfrmDrug window(nullptr, false, "cisplatin");
    Choose(window, "mitHelpHelp");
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

// The pages' examples hold for the data the program ships, whatever a new data release adds:
// they state no counts of results, and every drug, regimen and search they use as an example
// finds what the page says it does.
TEST_F(Help, ExamplesHoldForTheShippedData) {
    std::filesystem::path directory = TvHelpDirectory().GetCString();
    auto read = [&directory](const char* sPage) {
        std::ifstream file(directory / sPage);
        std::stringstream html;
        html << file.rdbuf();
        return html.str();
    };
    std::regex count("found\\s+(<[^>]*>\\s*)*[0-9]+\\s+result", std::regex::icase);
    // A version or release date shown as an example is the one this program carries.
    std::regex version(
        "Version\\s+([0-9.]+)|(Update|Release Date:)\\s+([0-9]{2}-[0-9]{2}-[0-9]{4})");
    int versions = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() != ".html") continue;
        std::string text = read(entry.path().filename().c_str());
        EXPECT_FALSE(std::regex_search(text, count)) << entry.path().filename();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), version);
             it != std::sregex_iterator(); ++it, ++versions) {
            const std::smatch& found = *it;
            std::string expected = found[1].matched ? ProgramVersion : DatabaseUpdateDate;
            EXPECT_EQ(found[1].matched ? found[1].str() : found[3].str(), expected)
                << entry.path().filename();
        }
    }
    EXPECT_GT(versions, 0);

    struct Example {
        const char* page;
        const char* words; // as the page says it
        const char* search;
        bool regimen;
        const char* found; // a drug's generic name or a regimen's name among the results
    };
    const Example examples[] = {
        {"Drug_Record.html", "\"cis\"", "cis", false, "CISplatin"},
        {"Searching_Drugs.html", "<i>carbo</i> matches <i>carboplatin</i>", "carbo", false,
         "CARBOplatin"},
        {"Searching_Drugs.html", "<i>platin</i> matches <i>cisplatin</i> and <i>oxaliplatin</i>",
         "platin", false, "oxaliplatin"},
        {"Searching_Drugs.html", "<i>alkylating</i>", "alkylating", false, nullptr},
        {"Searching_Drugs.html", "<i>anthracycline</i>", "anthracycline", false, nullptr},
        {"Searching_Regimens.html", "<i>Folfox4</i> all find the regimen FOLFOX4", "Folfox4", true,
         "FOLFOX4"},
        {"Searching_Regimens.html", "shows the regimen AC first", "AC", true, "AC"},
        {"Introduction_to_Tarvio.html", "such as FOLFOX4", "FOLFOX4", true, "FOLFOX4"},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.search);
        EXPECT_NE(read(e.page).find(e.words), std::string::npos) << e.page;
        std::vector<std::string> names;
        if (e.regimen) {
            TfrmRegimen window(nullptr, e.search);
            for (const TfrmRegimen::MatchedRecord& match : window.GetMatches())
                names.push_back(match.RegimenName.GetCString());
            if (e.found != nullptr && !names.empty()) {
                EXPECT_EQ(names.front(), e.found);
            }
        } else {
            TfrmDrug window(nullptr, false, e.search);
            for (int i = 0; i < window.GetMatches().GetCount(); ++i) {
                if (i > 0)
                    QTest::keyClick(window.findChild<QComboBox*>("ddlDrugMatches"),
                                    Qt::Key_PageDown);
                names.push_back(window.GetFieldBox(0)->toPlainText().toStdString());
            }
        }
        EXPECT_FALSE(names.empty());
        if (e.found == nullptr) continue;
        auto same = [&e](const std::string& name) {
            return QString::fromStdString(name).compare(e.found, Qt::CaseInsensitive) == 0;
        };
        EXPECT_NE(std::find_if(names.begin(), names.end(), same), names.end());
    }
}

} // namespace
} // namespace tvformstest
