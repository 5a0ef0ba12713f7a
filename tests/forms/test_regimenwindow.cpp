/*
 * Drives the regimen search results window through its accessors and named child widgets. Each
 * test searches either the built data set or one replaced by WriteRegimens, then checks the match
 * list order, the drug and code row boxes, the layout geometry and the navigation. It also covers
 * drug windows opened from rows, the combination note, copying and error reporting. The fixture
 * points DataDirectory at the test data directory and clears the clipboard first. Reports and
 * message boxes are collected in dialogs_ and shell links in shell_, so tests read them there
 * instead of facing real dialogs.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/searchfixture.h"
#include "formsfixture.h"
#include "tvFrmDrugResults.h"
#include "tvFrmRegimenResults.h"

namespace tvformstest {
namespace {

using Rows = std::vector<tvtest::Row>;

// Shared fixture, so every window built in a test reads its data sets from dataDir_ and starts
// with an empty clipboard.
class RegimenWindow : public FormsTest {
protected:
    // The base setup runs first. Clearing the clipboard keeps a copy test from seeing text left by
    // an earlier test.
    void SetUp() override {
        FormsTest::SetUp();
        DataDirectory = dataDir_.c_str();
        QApplication::clipboard()->clear();
    }

    // Replaces the built regimen data set by these regimens, as {name, drugs, codes}.
    void WriteRegimens(const Rows& regimens) {
        // Drugs and codes are semicolon-separated lists with one entry per window row. A comma
        // inside a code entry splits that box over lines, as the rows test below shows.
        ReplaceDataSet(RegimenDataName, RegimenDataFile, 3, regimens);
    }

    // Texts come in row order, so comparing the vectors checks both the texts and the number of
    // rows.
    static std::vector<QString> DrugTexts(const TfrmRegimen& window) {
        std::vector<QString> texts;
        for (QLineEdit* box : window.GetDrugBoxes()) texts.push_back(box->text());
        return texts;
    }
    static std::vector<QString> CodeTexts(const TfrmRegimen& window) {
        std::vector<QString> texts;
        // Plain text keeps the line breaks that split multi-part codes, so they compare as "\n".
        for (QTextEdit* box : window.GetCodeBoxes()) texts.push_back(box->toPlainText());
        return texts;
    }
    static std::vector<QString> ListItems(const TfrmRegimen& window) {
        // Each item reads as the 1-based position, a colon and the quoted regimen name, e.g. 1:
        // "FOLFOX4".
        return Items(window, "ddlRegimenMatches");
    }
    // First, previous, next, last.
    static std::vector<bool> Enabled(const TfrmRegimen& window) {
        return FormsTest::Enabled(window, {"tbnFirst", "tbnPrev", "tbnNext", "tbnLast"});
    }
    // A right click on a row box; the pop-up menu it opens is closed again.
    static void RightClick(const TfrmRegimen& window, QWidget* pBox) {
        auto* rich = qobject_cast<QTextEdit*>(pBox);
        // A QTextEdit receives mouse events on its viewport, so the click goes there; a line edit
        // takes it directly.
        QTest::mouseClick(rich != nullptr ? rich->viewport() : pBox, Qt::RightButton);
        // Hiding the menu ends the pop-up so the test can go on; the click must have built popMenu
        // by then.
        Child<QMenu>(window, "popMenu")->hide();
    }
};

// The layout cases, run again at twice the scale.
using RegimenWindowLayout = RegimenWindow;

// Builds expected lists from Latin-1 literals so they compare directly with the window's QString
// vectors.
std::vector<QString> Q(std::initializer_list<const char*> texts) {
    std::vector<QString> list;
    for (const char* text : texts) list.push_back(QString::fromLatin1(text));
    return list;
}

TEST_F(RegimenWindow, SearchOnTheBuiltDataSetsShowsDrugsAndCodes) {
    TfrmRegimen window(nullptr, "FOLFOX");
    ASSERT_FALSE(window.NoMatches());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Regimen Search Results");
    // 630 x 497 is also the bottom limit the rows test holds the notes to.
    EXPECT_EQ(window.centralWidget()->size(), QSize(630, 497));
    // The two spaces before the quote belong to the caption.
    EXPECT_EQ(Text(window, "lblYourSearch"), "Your search for  \"");
    EXPECT_EQ(Text(window, "lblRegimenSearched"), "FOLFOX");
    EXPECT_EQ(Text(window, "lblFound"), "\" found");
    EXPECT_EQ(Text(window, "lblResults"), "results.");
    std::vector<QString> items = ListItems(window);
    EXPECT_EQ(Text(window, "lblNumResults"), QString::number(items.size()));
    ASSERT_GE(items.size(), 2u);
    // Names that begin with the text come before one that only contains it.
    EXPECT_EQ(items.front(), "1: \"FOLFOX4\"");
    // Takes the text between the first and second quote, e.g. FOLFOX4 from 1: "FOLFOX4".
    QString last = items.back().section('"', 1, 1);
    EXPECT_TRUE(last.contains("FOLFOX") && !last.startsWith("FOLFOX")) << last.toStdString();

    // The window shows the first match, FOLFOX4, which has four drug rows.
    EXPECT_EQ(DrugTexts(window), Q({"Oxaliplatin", "Leucovorin", "Fluorouracil",
                                    "Fluorouracil by continuous infusion"}));
    // The comma in the second code splits it over two lines.
    EXPECT_EQ(CodeTexts(window), Q({"Chemotherapy", "Ancillary,\ndo not code", "Chemotherapy",
                                    "Chemotherapy"}));
    EXPECT_TRUE(Child<QLabel>(window, "lblNote")->isVisible());

    // The sentence is laid out from the searched text on.
    ExpectSentenceFrom(window, "lblRegimenSearched", QPoint(183, 21), 3);
    // A successful search raises no dialog.
    EXPECT_TRUE(dialogs_.log.empty());
}

// The label keeps the lowercase and the space even though the search finds FOLFOX4. A single match
// gives the singular caption, and with nothing to step to all four navigation buttons are
// disabled.
TEST_F(RegimenWindow, TextIsShownAsTypedAndOneMatchSaysResult) {
    TfrmRegimen window(nullptr, "folfox 4");
    EXPECT_EQ(Text(window, "lblRegimenSearched"), "folfox 4");
    EXPECT_EQ(Text(window, "lblNumResults"), "1");
    EXPECT_EQ(Text(window, "lblResults"), "result.");
    EXPECT_EQ(ListItems(window), Q({"1: \"FOLFOX4\""}));
    EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, false, false}));
}

TEST_F(RegimenWindow, NoMatchesLeavesTheWindowHidden) {
    TfrmRegimen window(nullptr, "ZZQQ");
    // The window stays hidden and raises no dialog; NoMatches is how its owner learns the search
    // was empty.
    EXPECT_TRUE(window.NoMatches());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(RegimenWindow, ControlsStandWhereTheyWereLaidOut) {
    TfrmRegimen window(nullptr, "FOLFOX4");
    const std::pair<const char*, QRect> places[] = {
        {"ToolBar1", QRect(0, 45, 628, 29)},
        {"Panel1", QRect(0, 77, 638, 4)},
        {"btnNewSearch", QRect(284, 464, 75, 25)},
    };
    for (const auto& [name, place] : places)
        EXPECT_EQ(Child<QWidget>(window, name)->geometry(), place) << name;
    auto* note = Child<QLabel>(window, "lblNote");
    EXPECT_EQ(note->x(), 64);
    EXPECT_EQ(note->size(), QSize(407, 32));
    EXPECT_TRUE(note->wordWrap());
    EXPECT_EQ(Child<QComboBox>(window, "ddlRegimenMatches")->geometry().topLeft(), QPoint(173, 2));
    EXPECT_EQ(Child<QComboBox>(window, "ddlRegimenMatches")->width(), 395);
    EXPECT_EQ(Child<QPushButton>(window, "btnNewSearch")->text(), "&Back");
    EXPECT_EQ(Child<QLabel>(window, "lblCurrentRecord")->text(), "Current Record");
    struct Caption {
        const char* name;
        const char* text;
        bool bold;
    };
    const Caption captions[] = {
        {"lblYourSearch", "Your search for  \"", false},
        {"lblRegimenSearched", "FOLFOX4", true},
        {"lblNumResults", "1", true},
        {"lblRegimenConsists", "This regimen consists of:", true},
        {"lblCodeAs", "Code as:", true},
        {"lblMoreInfo", "Click on drug name for more info", false},
        {"lblNote2", "Code this regimen in each of the treatment fields shown above.", false},
    };
    for (const Caption& c : captions) {
        auto* label = Child<QLabel>(window, c.name);
        EXPECT_EQ(label->text(), c.text) << c.name;
        EXPECT_EQ(label->font().bold(), c.bold) << c.name;
        // Every caption uses pixel size 13 whatever its weight.
        EXPECT_EQ(label->font().pixelSize(), 13) << c.name;
    }
    EXPECT_EQ(Child<QLabel>(window, "lblYourSearch")->pos(), QPoint(80, 21));
    EXPECT_EQ(Child<QLabel>(window, "lblRegimenConsists")->pos(), QPoint(64, 98));
    EXPECT_EQ(window.GetScrollBox()->pos(), QPoint(56, 122));
    EXPECT_EQ(window.GetScrollBox()->width(), 518);
    EXPECT_TRUE(Child<QLabel>(window, "lblMoreInfo")->font().italic());
    EXPECT_EQ(window.font().pixelSize(), 11);
    EXPECT_EQ(window.GetDrugBoxes()[0]->font().pixelSize(), 11);
    // The window and its row boxes use 11 pixels, and Back uses 12.
    EXPECT_EQ(Child<QPushButton>(window, "btnNewSearch")->font().pixelSize(), 12);

    EXPECT_EQ(MenuItems(window),
              Q({"File", "Print Current Record", "-", "Close", "Help", "E-Mail Tarvio...", "-",
                 "Contents and Index...", "Suggested Citation...", "About..."}));
}

TEST_F(RegimenWindow, RowsGrowTheScrollBoxAndStackTheNotesBelowIt) {
    // All four names contain T, so the search for "T" matches all of them. Next steps through
    // THREE, TEN, TWOCODES and TALL in turn.
    WriteRegimens({{"THREE", "A; B; C", "Chemo; Chemo; Chemo"},
                   {"TEN", "A;B;C;D;E;F;G;H;I;J", "1;2;3;4;5;6;7;8;9;10"},
                   {"TWOCODES", "A; B; C", "01; 02, 03; 04"},
                   {"TALL", "A;B;C;D;E;F;G", "1,2,3;1,2,3;1,2,3;1,2,3;1,2,3;1,2,3;1,2,3"}});
    TfrmRegimen window(nullptr, "T");
    ASSERT_EQ(window.GetMatches().size(), 4u);
    QScrollArea* box = window.GetScrollBox();
    // Checks that each row's drug and code boxes share a top, and returns the code box tops.
    auto tops = [&window] {
        std::vector<int> found;
        for (int i = 0; i < window.GetCodeBoxes().GetCount(); ++i) {
            EXPECT_EQ(window.GetDrugBoxes()[i]->y(), window.GetCodeBoxes()[i]->y());
            found.push_back(window.GetCodeBoxes()[i]->y());
        }
        return found;
    };

    // Three one-code rows: 9 + 3 x 32 while they are made, then fitted to the last row.
    window.SetupRegimenScrollBox(3);
    EXPECT_EQ(box->height(), 105);
    window.RefreshRegimenScrollBox();
    // Rows start at 8 and are 29 apart: 8, 37 and 66. The fitted height is the last top plus the
    // 21-pixel box plus 9 below it, 66 + 21 + 9 = 96.
    EXPECT_EQ(tops(), (std::vector<int>{8, 37, 66}));
    EXPECT_EQ(box->height(), 96);

    // What the window shows for the first regimen is laid out the same way.
    ClickButton(window, "tbnNext");
    ClickButton(window, "tbnPrev");
    EXPECT_EQ(box->geometry(), QRect(56, 122, 518, 96));
    EXPECT_EQ(tops(), (std::vector<int>{8, 37, 66}));
    for (int i = 0; i < 3; ++i) {
        // The drug column is at x 8 and the code column at x 300. Each box is 190 x 21, and the
        // 8-pixel gap between boxes makes the 29 step.
        EXPECT_EQ(window.GetDrugBoxes()[i]->geometry(), QRect(8, 8 + 29 * i, 190, 21));
        EXPECT_EQ(window.GetCodeBoxes()[i]->geometry(), QRect(300, 8 + 29 * i, 190, 21));
    }
    EXPECT_EQ(Child<QLabel>(window, "lblCodeAs")->pos(), QPoint(356, 98));
    auto* moreInfo = Child<QLabel>(window, "lblMoreInfo");
    auto* note2 = Child<QLabel>(window, "lblNote2");
    // The box ends at 122 + 96, and each label below it keeps a 7-pixel gap.
    EXPECT_EQ(moreInfo->y(), 122 + 96 + 7);
    EXPECT_EQ(note2->y(), moreInfo->y() + moreInfo->height() + 7);
    EXPECT_EQ(Child<QLabel>(window, "lblNote")->y(), note2->y() + note2->height() + 7);

    // Ten rows: the box stops growing where the notes still fit above Back, and scrolls.
    ClickButton(window, "tbnNext");
    EXPECT_EQ(window.GetCodeBoxes().GetCount(), 10);
    // Ten rows would need 8 + 9 x 29 + 21 + 9 = 299, more than the 265 allowed, so the box is
    // capped and its contents scroll.
    int tallest = box->height();
    EXPECT_LE(tallest, 265);
    EXPECT_LT(Child<QLabel>(window, "lblNote")->geometry().bottom(),
              Child<QPushButton>(window, "btnNewSearch")->y());
    // Pending events are handled first so the scroll bar range reflects the new rows.
    QApplication::processEvents();
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);

    // A two-part code shows on two lines in a taller box; the rows below move down.
    ClickButton(window, "tbnNext");
    EXPECT_EQ(CodeTexts(window), Q({"01", "02,\n03", "04"}));
    // Each extra line adds 15 pixels to a code box: 21, 36, 51.
    EXPECT_EQ(window.GetCodeBoxes()[1]->height(), 36);
    // The taller second box pushes the third row to 37 + 36 + 8 = 81.
    EXPECT_EQ(tops(), (std::vector<int>{8, 37, 81}));
    EXPECT_EQ(box->height(), 81 + 21 + 9);

    // Tall code boxes on fewer than eight rows never push the notes off the window.
    ClickButton(window, "tbnNext");
    // Seven rows of 51 would need 8 + 6 x 59 + 51 + 9 = 422, so the box stops at the same cap as
    // ten rows.
    EXPECT_EQ(window.GetCodeBoxes()[0]->height(), 51);
    EXPECT_EQ(box->height(), tallest);
    EXPECT_LE(Child<QLabel>(window, "lblNote")->geometry().bottom(), 497);
}

// However many drugs and codes, the rows scroll inside their box, and the labels keep clear of
// each other, of the box and of the Back button (also at twice the scale, see CMakeLists.txt).
TEST_F(RegimenWindowLayout, RowsScrollInsideTheBoxAndNoLabelOverlapsAControl) {
    Rows regimens;
    for (int n = 1; n <= 15; ++n) {
        std::string drugs, codes;
        for (int k = 0; k < n; ++k) {
            drugs += (k > 0 ? "; " : "") + std::string("Drugname") + std::to_string(k);
            // Every third entry has two codes, shown on two lines.
            codes += (k > 0 ? "; " : "") + std::string(k % 3 == 1 ? "Chemo 01, Chemo 02" : "Chemo");
        }
        // Suffixes 101 to 115 keep the names the same length. The loop below expects the n-th
        // match to hold n rows.
        regimens.push_back({"LAYOUT" + std::to_string(100 + n), drugs, codes});
    }
    WriteRegimens(regimens);
    TfrmRegimen window(nullptr, "LAYOUT");
    ASSERT_EQ(window.GetMatches().size(), 15u);
    QScrollArea* box = window.GetScrollBox();
    QWidget* rows = box->widget();
    auto* back = Child<QPushButton>(window, "btnNewSearch");
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE(n);
        // Each Next moves to the regimen with one more row.
        if (n > 1) ClickButton(window, "tbnNext");
        ASSERT_EQ(window.GetDrugBoxes().GetCount(), n);
        QApplication::processEvents();

        // The scroll box, Back and the toolbar start the list of controls that the visible labels
        // must keep clear of.
        std::vector<QWidget*> controls{box, back, Child<QWidget>(window, "ToolBar1")};
        for (const char* name :
             {"lblRegimenConsists", "lblCodeAs", "lblMoreInfo", "lblNote2", "lblNote"}) {
            auto* label = Child<QLabel>(window, name);
            // The note needs two drugs coded as chemotherapy.
            bool note = std::string(name) == "lblNote";
            ASSERT_EQ(label->isVisible(), !note || n >= 2) << name;
            if (!label->isVisible()) continue;
            // The label holds its whole text.
            int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                           : label->sizeHint().height();
            EXPECT_LE(needed, label->height()) << name;
            if (!label->wordWrap()) {
                EXPECT_LE(label->sizeHint().width(), label->width()) << name;
            }
            controls.push_back(label);
        }
        // Each control must lie inside the central widget. Starting j at i + 1 checks every pair
        // once for overlap.
        for (size_t i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(window.centralWidget()->rect().contains(controls[i]->geometry()))
                << controls[i]->objectName().toStdString();
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->objectName().toStdString() << " and "
                    << controls[j]->objectName().toStdString();
        }

        // Every row lies in the scrolled area; the first shows at the top and the last when
        // the user has scrolled down with the scroll bar's arrow.
        QWidget* viewport = box->viewport();
        // Maps the row's origin into viewport coordinates; the row counts as shown only if the
        // whole box fits in the viewport.
        auto shown = [&](QWidget* pRow) {
            QRect inView(pRow->mapTo(viewport, QPoint(0, 0)), pRow->size());
            return viewport->rect().contains(inView);
        };
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(rows->rect().contains(window.GetCodeBoxes()[i]->geometry())) << i;
            EXPECT_TRUE(rows->rect().contains(window.GetDrugBoxes()[i]->geometry())) << i;
        }
        EXPECT_TRUE(shown(window.GetCodeBoxes()[0]));
        QScrollBar* bar = box->verticalScrollBar();
        // Clicks near the bottom end of the bar, where the down arrow is. The count is capped at
        // 100 so a bar that never moves cannot hang the test.
        for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i)
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                              QPoint(bar->width() / 2, bar->height() - 3));
        EXPECT_TRUE(shown(window.GetCodeBoxes().back()));
        EXPECT_TRUE(shown(window.GetDrugBoxes().back()));
        // Scrolls back to the top so the next regimen starts with its first row in view.
        bar->setValue(0);
    }
}

TEST_F(RegimenWindow, ListsEqualNamesThenBeginningThenContaining) {
    WriteRegimens({{"AC", "Doxorubicin; Cyclophosphamide", "Chemo; Chemo"},
                   {"AC-T", "Doxorubicin; Cyclophosphamide; Paclitaxel", "Chemo; Chemo; Chemo"},
                   {"CMF-AC", "Cyclophosphamide", "Chemo"}});
    // Case and the hyphen are ignored: "ac" and "a-c" give the same list as "AC".
    for (const char* text : {"AC", "ac", "a-c"}) {
        TfrmRegimen window(nullptr, text);
        EXPECT_EQ(ListItems(window), Q({"1: \"AC\"", "2: \"AC-T\"", "3: \"CMF-AC\""})) << text;
    }
}

TEST_F(RegimenWindow, NavigationStepsThroughTheMatches) {
    WriteRegimens({{"AC", "Doxorubicin; Cyclophosphamide", "Chemo; Chemo"},
                   {"AC-T", "Doxorubicin; Cyclophosphamide; Paclitaxel", "Chemo; Chemo; Chemo"},
                   {"CMF-AC", "Cyclophosphamide", "Chemo"}});
    TfrmRegimen window(nullptr, "AC");
    auto* list = Child<QComboBox>(window, "ddlRegimenMatches");
    // Checks the window and the list agree on the index, that the row count is 2, 3 or 1 for AC,
    // AC-T and CMF-AC, and the button states.
    auto at = [&](int index, const std::vector<bool>& enabled) {
        EXPECT_EQ(window.GetCurrentIndex(), index);
        EXPECT_EQ(list->currentIndex(), index);
        EXPECT_EQ(window.GetDrugBoxes().GetCount(), index == 0 ? 2 : index == 1 ? 3 : 1);
        EXPECT_EQ(Enabled(window), enabled);
    };
    // Each vector is first, previous, next, last: at the start only forward moves are enabled, and
    // at the end only backward ones.
    const std::vector<bool> start{false, false, true, true}, middle{true, true, true, true},
        end{true, true, false, false};
    at(0, start);
    ClickButton(window, "tbnNext");
    at(1, middle);
    ClickButton(window, "tbnLast");
    at(2, end);
    ClickButton(window, "tbnPrev");
    at(1, middle);
    ClickButton(window, "tbnFirst");
    at(0, start);

    // Page keys on the list move by one and no further, whatever the list itself would do.
    Press(list, Qt::Key_PageDown);
    at(1, middle);
    Press(list, Qt::Key_PageDown);
    Press(list, Qt::Key_PageDown);
    at(2, end);
    // PageUp works the same from a drug box and from the window itself.
    Press(window.GetDrugBoxes()[0], Qt::Key_PageUp);
    at(1, middle);
    Press(&window, Qt::Key_PageUp);
    Press(&window, Qt::Key_PageUp);
    at(0, start);
    // The user's choice in the list.
    Press(list, Qt::Key_Down);
    at(1, middle);
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(RegimenWindow, EscBackAndCloseHideTheWindow) {
    const std::vector<std::pair<const char*, std::function<void(TfrmRegimen&)>>> ways = {
        {"Esc on the window", [](TfrmRegimen& w) { Press(&w, Qt::Key_Escape); }},
        {"Esc on a code box",
         [](TfrmRegimen& w) { Press(w.GetCodeBoxes()[0], Qt::Key_Escape); }},
        {"Esc on the Back button",
         [](TfrmRegimen& w) { Press(Child<QPushButton>(w, "btnNewSearch"), Qt::Key_Escape); }},
        {"Back", [](TfrmRegimen& w) { Click(Child<QPushButton>(w, "btnNewSearch")); }},
        {"Close", [](TfrmRegimen& w) { Choose(w, "mitFileClose"); }},
    };
    // Each way gets a fresh, visible window so one way's result cannot carry into the next.
    for (const auto& [way, act] : ways) {
        TfrmRegimen window(nullptr, "FOLFOX4");
        ASSERT_TRUE(window.isVisible());
        act(window);
        EXPECT_FALSE(window.isVisible()) << way;
    }
}

TEST_F(RegimenWindow, DrugClickOpensOneDrugWindowWithoutTheIgnorePhrase) {
    TfrmRegimen window(nullptr, "FOLFOX4");
    window.move(40, 30);
    ASSERT_EQ(window.GetDrugBoxes().GetCount(), 4);
    EXPECT_EQ(window.GetDrugWindow(), nullptr);

    Click(window.GetDrugBoxes()[3]);
    QPointer<TfrmDrug> first = window.GetDrugWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(std::string(first->GetSearchText().GetCString()), "Fluorouracil");
    EXPECT_TRUE(first->IsCalledFromRegimen());
    EXPECT_FALSE(first->NoMatches());
    EXPECT_TRUE(first->isVisible());
    // The drug window opens at the regimen window's position.
    EXPECT_EQ(first->pos(), window.pos());

    Click(window.GetDrugBoxes()[0]);
    // QPointer turns null once its object is deleted, so the first drug window was destroyed, not
    // just hidden.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(window.GetDrugWindow(), nullptr);
    EXPECT_EQ(std::string(window.GetDrugWindow()->GetSearchText().GetCString()), "Oxaliplatin");

    // A right click is for copying, not for opening.
    QPointer<TfrmDrug> second = window.GetDrugWindow();
    RightClick(window, window.GetDrugBoxes()[1]);
    // The drug window stays the same object after the right click.
    EXPECT_EQ(window.GetDrugWindow(), second.data());
}

TEST_F(RegimenWindow, DrugEntriesAreSearchedCleaned) {
    // The "high-dose" phrase is dropped in any case and spaces are trimmed. The blank entry
    // searches an empty text, yet a drug window still opens.
    WriteRegimens({{"PH", "Cisplatin high-dose;   ; HIGH-DOSE Methotrexate", "Chemo; 01; Chemo"}});
    TfrmRegimen window(nullptr, "PH");
    const std::pair<int, const char*> clicks[] = {{0, "Cisplatin"}, {1, ""}, {2, "Methotrexate"}};
    for (const auto& [row, searched] : clicks) {
        Click(window.GetDrugBoxes()[row]);
        ASSERT_NE(window.GetDrugWindow(), nullptr) << row;
        EXPECT_EQ(std::string(window.GetDrugWindow()->GetSearchText().GetCString()), searched);
        // Shown whatever it found, none included.
        EXPECT_TRUE(window.GetDrugWindow()->isVisible()) << row;
    }
}

TEST_F(RegimenWindow, CombinationNoteNeedsTwoDrugsCodedAsChemotherapy) {
    // Matching "chemo" ignores case. R1 has two such codes and shows the note; R2 and R3 have one
    // each and hide it. R4 has cHeMo and CHEMOTHERAPY and shows it.
    WriteRegimens({{"R1", "A; B", "chemo; Chemotherapy 03"},
                   {"R2", "A; B", "Chemotherapy; Hormone"},
                   {"R3", "A; B; C", "ancillary, do not code; CHEMO; 01"},
                   {"R4", "A; B; C", "cHeMo, 01; x; CHEMOTHERAPY"}});
    TfrmRegimen window(nullptr, "R");
    auto* note = Child<QLabel>(window, "lblNote");
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) ClickButton(window, "tbnNext");
        shown.push_back(note->isVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(note->text(), "Note: if two or more drugs are coded as chemotherapy, use code 03, "
                            "combination chemotherapy");
}

TEST_F(RegimenWindow, RegimenThatCannotBeShownIsReportedAndTheShownOneStays) {
    // AC-X lists two drugs but only one code entry.
    WriteRegimens({{"AC", "Doxorubicin; Cyclophosphamide", "Chemo; Chemo"},
                   {"AC-X", "Doxorubicin; Cyclophosphamide", "Chemo"},
                   {"AC-T", "Doxorubicin; Cyclophosphamide; Paclitaxel", "Chemo; Chemo; Chemo"}});
    TfrmRegimen window(nullptr, "AC");
    auto* list = Child<QComboBox>(window, "ddlRegimenMatches");
    ClickButton(window, "tbnNext");
    // Loading AC-X raises one report that names it and the method that failed. The window keeps
    // AC's rows, index and button states.
    ASSERT_EQ(dialogs_.Reports().size(), 1u);
    EXPECT_TRUE(dialogs_.Reports()[0].text.contains("AC-X"));
    EXPECT_TRUE(ReportPaths()[0].contains("LoadRecord() of TfrmRegimen"));
    EXPECT_EQ(DrugTexts(window), Q({"Doxorubicin", "Cyclophosphamide"}));
    EXPECT_EQ(window.GetCurrentIndex(), 0);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, true, true}));

    // The list can still reach the regimens after it.
    Press(list, Qt::Key_End);
    EXPECT_EQ(window.GetCurrentIndex(), 2);
    EXPECT_EQ(DrugTexts(window), Q({"Doxorubicin", "Cyclophosphamide", "Paclitaxel"}));

    // The skip raised no second report.
    EXPECT_EQ(dialogs_.Reports().size(), 1u);
}

TEST_F(RegimenWindow, ShowingARegimenTouchesNoFile) {
    TfrmRegimen window(nullptr, "AC");
    ASSERT_GE(window.GetMatches().size(), 2u);
    // Gone, or locked by another copy of the program: the search already has every regimen.
    for (const char* extension : DataSetExtensions)
        std::filesystem::remove(dataDir_ + RegimenDataName + extension);
    ClickButton(window, "tbnNext");
    EXPECT_EQ(window.GetCurrentIndex(), 1);
    EXPECT_EQ(DrugTexts(window), Q({"Doxorubicin", "Cyclophosphamide", "Paclitaxel"}));
    ClickButton(window, "tbnFirst");
    EXPECT_EQ(DrugTexts(window), Q({"Doxorubicin", "Cyclophosphamide"}));
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(RegimenWindow, FirstRegimenThatCannotBeShownLeavesTheOthersReachable) {
    WriteRegimens({{"AC", "Doxorubicin; Cyclophosphamide", "Chemo"},
                   {"AC-T", "Doxorubicin; Cyclophosphamide; Paclitaxel", "Chemo; Chemo; Chemo"}});
    TfrmRegimen window(nullptr, "AC");
    // The failure is reported during construction and leaves no rows. The list still holds both
    // matches, and Next stays enabled.
    ASSERT_EQ(dialogs_.Reports().size(), 1u);
    EXPECT_TRUE(ReportPaths()[0].contains("LoadRecord() of TfrmRegimen"));
    EXPECT_EQ(window.GetDrugBoxes().GetCount(), 0);
    EXPECT_EQ(ListItems(window), Q({"1: \"AC\"", "2: \"AC-T\""}));
    ASSERT_TRUE(Child<QToolButton>(window, "tbnNext")->isEnabled());
    ClickButton(window, "tbnNext");
    EXPECT_EQ(window.GetDrugBoxes().GetCount(), 3);
}

TEST_F(RegimenWindow, CopyTakesTheSelectionOrTheWholeBox) {
    TfrmRegimen window(nullptr, "FOLFOX4");
    QClipboard* clipboard = QApplication::clipboard();
    auto* copyBox = Child<QLineEdit>(window, "edtCopy");

    // Nothing remembered yet: Select All changes nothing, Copy has nothing to copy.
    Choose(window, "popMenuSelectAll");
    // With no box remembered from a right click, both menu items do nothing.
    Choose(window, "popMenuCopy");
    EXPECT_EQ(copyBox->text(), "");
    EXPECT_EQ(clipboard->text(), "");

    // The selection at the right click.
    QLineEdit* drug = window.GetDrugBoxes()[3];
    // The first 12 characters of "Fluorouracil by continuous infusion" are selected.
    drug->setSelection(0, 12);
    RightClick(window, drug);
    // The right click alone copies the selection to both the clipboard and edtCopy.
    EXPECT_EQ(clipboard->text(), "Fluorouracil");
    EXPECT_EQ(copyBox->text(), "Fluorouracil");

    // The whole box after Select All, line breaks included.
    QTextEdit* code = window.GetCodeBoxes()[1];
    // The right click remembers this code box, so Select All and Copy work on it.
    RightClick(window, code);
    Choose(window, "popMenuSelectAll");
    EXPECT_EQ(code->textCursor().selectionStart(), 0);
    EXPECT_EQ(code->textCursor().selectionEnd(), code->toPlainText().size());
    Choose(window, "popMenuCopy");
    EXPECT_EQ(clipboard->text(), "Ancillary,\ndo not code");

    // The remembered box goes with its row: after a rebuild Select All has nothing to select.
    copyBox->clear();
    // Rebuilding the rows with two boxes drops the remembered box.
    window.SetupRegimenScrollBox(2);
    Choose(window, "popMenuSelectAll");
    EXPECT_EQ(copyBox->text(), "");
}

TEST_F(RegimenWindow, DropDownTakesTheWindowAndTextColoursAsTheDrugWindows) {
    // The colours are set before either window is built, so both drop-down lists take them when
    // created.
    AppColors[ColorRole::Window] = 0x00A0B0C0;
    AppColors[ColorRole::Text] = 0x00102030;
    TfrmRegimen regimen(nullptr, "FOLFOX4");
    TfrmDrug drug(nullptr, false, "cisplatin");
    for (QComboBox* list : {Child<QComboBox>(regimen, "ddlRegimenMatches"),
                            Child<QComboBox>(drug, "ddlDrugMatches")}) {
        SCOPED_TRACE(list->objectName().toStdString());
        for (QPalette::ColorRole ground : {QPalette::Base, QPalette::Button})
            EXPECT_EQ(list->palette().color(ground), TvColor(0x00A0B0C0));
        for (QPalette::ColorRole text : {QPalette::Text, QPalette::ButtonText})
            EXPECT_EQ(list->palette().color(text), TvColor(0x00102030));
    }
}

TEST_F(RegimenWindow, EmailFailureIsSaidInABox) {
    TfrmRegimen window(nullptr, "FOLFOX4");
    // The shell reports the link as failed.
    shell_.linkResult = false;
    Choose(window, "mitHelpEmail");
    ASSERT_EQ(shell_.links.size(), 1u);
    // Exactly one mailto link was tried before the Error box with the support mail message
    // appeared.
    EXPECT_EQ(shell_.links[0].rfind("mailto:", 0), 0u);
    ASSERT_EQ(dialogs_.Boxes().size(), 1u);
    EXPECT_EQ(dialogs_.Boxes()[0].text, CannotSendSupportMail());
    EXPECT_EQ(dialogs_.Boxes()[0].caption, "Error");
}

} // namespace
} // namespace tvformstest
