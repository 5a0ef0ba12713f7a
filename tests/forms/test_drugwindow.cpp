/*
 * Tests the drug search results window, TfrmDrug. Each test builds the window with a parent, a
 * flag and the search text, and the constructor runs the search at once, so WriteDrugs must come
 * before the window is built. The fixture helpers then read the window back: the list entries, the
 * enabled state of the four paging buttons, and a one-character-per-character map of which text is
 * marked. Tests on failing records rename, edit or remove the data file under the window and
 * expect a report through dialogs_, with the shown record, list and buttons unchanged.
 * OpenDataFiles reads /proc/self/fd, so that check depends on a Linux-style process file system.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/searchfixture.h"
#include "formsfixture.h"
#include "tvFrmDrugResults.h"
#include "tvFrmRegimenResults.h"
#include "tvasciitext.h"
#include "tvcontact.h"

namespace tvformstest {
namespace {

using Rows = std::vector<tvtest::Row>;

// Marks turns each fragment's foreground back into '#' or '.' by comparing against these two
// values, so they must differ from each other for marked and plain text to be told apart.
constexpr int32_t kHighlight = 0x2080E0; // a colour reference no other role uses
constexpr int32_t kText = 0x103050;

// Every test starts from the base fixture with the data directory pointed at the fixture's copy, a
// fixed colour table and an empty clipboard.
class DrugWindow : public FormsTest {
protected:
    void SetUp() override {
        // The base setup runs first; everything after it overrides what the window will read.
        FormsTest::SetUp();
        // The windows look up their data set through DataDirectory; the tests that write, edit,
        // rename or remove dataDir_ + DrugDataFile rely on both naming the same place.
        DataDirectory = dataDir_.c_str();
        // Every role is reset to its default before the two overrides, so a colour another test
        // changed in the global table cannot leak into colour or mark checks here.
        for (int32_t role = 0; role < kColorRoleCount; ++role)
            AppColors.values[role] = tvRegistry::DefaultColors[role];
        AppColors[ColorRole::Highlight] = kHighlight;
        AppColors[ColorRole::Text] = kText;
        // Cleared so each copy check sees only what the test itself put on the clipboard.
        QApplication::clipboard()->clear();
    }

    // Replaces the built drug data set by these drugs (records from 2).
    void WriteDrugs(const Rows& drugs) { ReplaceDataSet(DrugDataName, DrugDataFile, 17, drugs); }

    // Three drugs that "zzmark" finds in this order: by its generic name, then by the remarks
    // of a drug without a chemical name, then of one without an NSC number.
    void WriteSteppingDrugs() {
        // The field numbers follow the field test below: 5 is the generic name, 10 the chemical
        // name, 11 the NSC number and 14 the first part of the remarks. A field holding "EMPTY"
        // counts as absent, which is what makes the second drug one "without a chemical name".
        WriteDrugs(
            {tvtest::Drug({{5, "ZZMARK"}, {10, "Zzmark chemical"}, {11, "1"}}),
             tvtest::Drug({{5, "AMIDRUG"}, {10, "EMPTY"}, {11, "2"}, {14, "Given with zzmark"}}),
             tvtest::Drug({{5, "THIRDDRUG"}, {10, "Third chemical"}, {14, "Also zzmark"}})});
    }

    // One character per character of the box: '#' in the highlight colour, '.' in the text
    // colour, '?' in any other, and a line feed for a line break.
    static std::string Marks(const QWidget& window, const char* sBox) {
        // Walks each block (a paragraph) and each fragment (a run of one format) in it; a
        // fragment's length is its character count, so each character yields exactly one mark. For
        // "CISPLATIN" with "cis" marked there are two fragments, giving "###......".
        QTextDocument* document = Child<QTextEdit>(window, sBox)->document();
        std::string marks;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // A line feed goes only between blocks, so text ending in a line break ends in an
            // empty block. "119875\n" gives blocks "119875" and "", and so the marks "......\n".
            if (block != document->begin()) marks += '\n';
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                QTextFragment fragment = it.fragment();
                QColor color = fragment.charFormat().foreground().color();
                // A colour matching neither value becomes '?', so text left in some default colour
                // fails the comparison instead of passing as plain.
                char mark = color == TvColor(kHighlight) ? '#'
                            : color == TvColor(kText)    ? '.'
                                                         : '?';
                marks.append(static_cast<size_t>(fragment.length()), mark);
            }
        }
        return marks;
    }
    // The marks a box should carry: every occurrence of each pattern, ASCII case folded.
    static std::string Expected(const QString& text, const std::vector<std::string>& patterns) {
        // Text and patterns are both uppercased, so the comparison ignores case. The result starts
        // as all '.', keeps line feeds where the text has them, and then overwrites each
        // occurrence with '#'.
        std::string upper = TvUppercased(TvFromQt(text)).GetCString();
        std::string marks(upper.size(), '.');
        // Line feeds are copied so the expected string lines up with the block separators Marks
        // writes.
        for (size_t i = 0; i < upper.size(); ++i)
            if (upper[i] == '\n') marks[i] = '\n';
        for (const std::string& pattern : patterns) {
            std::string p = TvUppercased(pattern.c_str()).GetCString();
            // The next search starts one character after the previous hit, not after its end, so
            // overlapping occurrences are all marked. For "Given with zzmark" and "zzmark" the
            // result is eleven dots followed by six '#'.
            for (size_t at = upper.find(p); at != std::string::npos; at = upper.find(p, at + 1))
                marks.replace(at, p.size(), p.size(), '#');
        }
        return marks;
    }
    static std::vector<QString> Items(const QWidget& window) {
        // The entries of the match list, top to bottom.
        return FormsTest::Items(window, "ddlDrugMatches");
    }
    // First, previous, next, last.
    static std::vector<bool> Enabled(const QWidget& window) {
        return FormsTest::Enabled(
            window, {"tbnFirstRecord", "tbnPreviousRecord", "tbnNextRecord", "tbnLastRecord"});
    }
    static int ListIndex(const QWidget& window) {
        // Read straight from the combo box, so tests can check that it stays in step with
        // GetCurrentIndex.
        return Child<QComboBox>(window, "ddlDrugMatches")->currentIndex();
    }
    // The descriptors of this process that refer to the drug data file.
    int OpenDataFiles() const {
        // Each entry in /proc/self/fd is a link to whatever that descriptor has open; entries are
        // counted by the file name of the link's target.
        int count = 0;
        std::error_code error;
        // If the directory cannot be opened, the error form yields an empty range and the count is
        // 0.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            // read_symlink clears error on success, so one unreadable entry skips only itself. The
            // iterator's own descriptor names a directory, never the data file, so it is not
            // counted.
            std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.filename() == DrugDataFile) ++count;
        }
        return count;
    }
};

TEST_F(DrugWindow, SearchShowsTheBestMatchWithTheSearchTextMarked) {
    // The shipped data set is searched here. The false argument is the case where an empty result
    // keeps the window hidden, as the no-match test shows against true.
    TfrmDrug window(nullptr, false, "cisplatin");
    ASSERT_FALSE(window.NoMatches());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Drug Search Results");
    EXPECT_EQ(Text(window, "lblYourSearch"), "Your search for \"");
    EXPECT_EQ(Text(window, "lblDrugSearched"), "cisplatin");
    EXPECT_EQ(Text(window, "lblFound"), "\" found ");
    // The shipped data grows with each release: the count is whatever the search found.
    EXPECT_EQ(Text(window, "lblNumResults"), QString::number(window.GetMatches().size()));
    EXPECT_EQ(Text(window, "lblResults"), "results.");
    ExpectSentenceFrom(window, "lblDrugSearched", QPoint(162, 21), 2);

    std::vector<QString> items = Items(window);
    ASSERT_EQ(items.size(), window.GetMatches().size());
    ASSERT_GE(items.size(), 2u);
    // Each entry names its drug before the words that matched.
    EXPECT_EQ(items[0],
              "1: CISPLATIN  \"CISPLATIN\", \"cisplatinum;\", \"cisplatine;\", \"Cisplatin\"");
    // Entries are numbered from 1, so entry i starts with i + 1 followed by ": ".
    for (size_t i = 1; i < items.size(); ++i)
        EXPECT_TRUE(items[i].startsWith(QString::number(i + 1) + ": ")) << i;
    EXPECT_EQ(ListIndex(window), 0);
    EXPECT_EQ(window.focusWidget(), Child<QComboBox>(window, "ddlDrugMatches"));
    // On the first of several matches, First and Previous are off and Next and Last are on.
    EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, true, true}));

    EXPECT_EQ(Text(window, "edtGenericName"), "CISPLATIN");
    EXPECT_EQ(Text(window, "edtBrandNames"), "Platinol; Platinol-AQ");
    EXPECT_EQ(Text(window, "edtCategory"), "Chemotherapy");
    // The NSC box puts each number on its own line and ends with a line feed, as the field-layout
    // cases show for "12345; 67890".
    EXPECT_EQ(Text(window, "edtNSCNumber"), "119875\n");
    // The search text is found in these boxes, so only it is marked there, wherever it occurs.
    EXPECT_EQ(Marks(window, "edtGenericName"), "#########");
    QString remarks = Text(window, "edtRemarks");
    ASSERT_TRUE(remarks.contains("Cisplatin given with radiation"));
    // Every occurrence of the search text is marked, in any case, wherever it occurs in the
    // remarks.
    EXPECT_EQ(Marks(window, "edtRemarks"), Expected(remarks, {"cisplatin"}));
    // Expected with no patterns is all '.' apart from line feeds, so these boxes must carry no
    // marks at all.
    for (const char* box : {"edtBrandNames", "edtCategory", "edtSubcategory", "edtAbbreviations",
                            "edtNSCNumber", "edtPrimarySites", "edtChemicalName"})
        EXPECT_EQ(Marks(window, box), Expected(Text(window, box), {})) << box;

    // Plain and marked characters take the templates' fonts: Arial 12 px, regular.
    QTextCursor cursor(Child<QTextEdit>(window, "edtGenericName")->document());
    // charFormat gives the format of the character just before the cursor, so position 1 reads the
    // first character's format.
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().font().pixelSize(), 12);
    EXPECT_FALSE(cursor.charFormat().font().bold());
    EXPECT_TRUE(dialogs_.log.empty());
    // Nothing stays open between the user's actions.
    EXPECT_EQ(OpenDataFiles(), 0);
}

TEST_F(DrugWindow, DropDownNamesEachDrugAndLeadsToIt) {
    // The three drugs are written before either window is built, since each window searches when
    // constructed.
    WriteSteppingDrugs();
    {
        // The braces destroy this window before the all-records window is built.
        TfrmDrug window(nullptr, false, "zzmark");
        // Each entry shows the generic name, two spaces, then the matched words in quotes. The
        // first drug lists both "ZZMARK" and "Zzmark", the latter from its chemical name.
        EXPECT_EQ(Items(window), (std::vector<QString>{"1: ZZMARK  \"ZZMARK\", \"Zzmark\"",
                                                       "2: AMIDRUG  \"zzmark\"",
                                                       "3: THIRDDRUG  \"zzmark\""}));
        // Picked by its name, with the keys and with the mouse.
        auto* list = Child<QComboBox>(window, "ddlDrugMatches");
        // A key on the closed list moves the selection and loads that record into the boxes.
        Press(list, Qt::Key_Down);
        EXPECT_EQ(Text(window, "edtGenericName"), "AMIDRUG");
        list->showPopup();
        QAbstractItemView* popup = list->view();
        // The third row's rectangle in the popup view; clicking its centre picks that entry with
        // the mouse.
        QRect third = popup->visualRect(popup->model()->index(2, 0));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
        EXPECT_EQ(window.GetCurrentIndex(), 2);
        EXPECT_EQ(Text(window, "edtGenericName"), "THIRDDRUG");
    }
    // The word that lists every record matches whole fields: the names alone say what each is.
    TfrmDrug all(nullptr, false, "GETALLRECORDS");
    std::vector<QString> items = Items(all);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < items.size(); ++i) {
        // Drugs are written from record 2, so records 2, 3 and 4 are the three drugs in written
        // order. Going by RecordNumber keeps the check independent of the order the matches come
        // in.
        QString name = all.GetMatches()[i].RecordNumber == 2   ? "ZZMARK"
                       : all.GetMatches()[i].RecordNumber == 3 ? "AMIDRUG"
                                                               : "THIRDDRUG";
        EXPECT_EQ(items[i], QString::number(i + 1) + ": " + name);
    }
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(DrugWindow, RegimensWithThisDrugOpensTheRegimensThatListIt) {
    TfrmDrug window(nullptr, false, "Platinol");
    // Moved away from its default place so the equal-position check below shows the regimen window
    // was placed at this window, not merely at a shared default.
    window.move(40, 30);
    ASSERT_EQ(Text(window, "edtGenericName"), "CISPLATIN");
    // In the File menu, above Print.
    QStringList file;
    for (QAction* action : Child<QMenu>(window, "mitFile")->actions())
        file.append(action->text());
    ASSERT_GE(file.size(), 2);
    EXPECT_EQ(file[0], "Regimens With This Drug...");
    EXPECT_EQ(file[1], "Print Current Record");

    Child<QAction>(window, "mitFileRegimens")->trigger();
    TfrmRegimen* regimens = window.GetRegimenWindow();
    ASSERT_NE(regimens, nullptr);
    EXPECT_TRUE(regimens->isVisible());
    EXPECT_EQ(regimens->pos(), window.pos());
    const KxVector<TvRegimenMatch>& matches = regimens->GetMatches();
    ASSERT_GE(matches.size(), 3u);
    // Every one names the drug as a whole entry, in the data set's order.
    for (size_t i = 0; i < matches.size(); ++i) {
        EXPECT_TRUE(QString(matches[i].DrugList.GetCString())
                        .contains(QRegularExpression("\\b(Cisplatin|CDDP|Platinol)\\b",
                                                     QRegularExpression::CaseInsensitiveOption)))
            << matches[i].DrugList.GetCString();
        if (i > 0) {
            // Strictly increasing record numbers mean data-set order with no duplicates.
            EXPECT_LT(matches[i - 1].RecordNumber, matches[i].RecordNumber);
        }
    }
    EXPECT_EQ(Text(*regimens, "lblYourSearch"), "Regimens with \"");
    EXPECT_EQ(Text(*regimens, "lblRegimenSearched"), "CISPLATIN");
    EXPECT_EQ(Text(*regimens, "lblFound"), "\":");
    EXPECT_EQ(Text(*regimens, "lblNumResults"), QString::number(matches.size()));
    auto* searched = Child<QLabel>(*regimens, "lblRegimenSearched");
    auto* said = Child<QLabel>(*regimens, "lblYourSearch");
    // The searched label starts one pixel before the end of the label in front of it.
    EXPECT_EQ(searched->x(), said->x() + said->width() - 1);
    auto* list = Child<QComboBox>(*regimens, "ddlRegimenMatches");
    EXPECT_EQ(list->count(), static_cast<int>(matches.size()));
    // Regimen entries show the number and the regimen name in quotes.
    EXPECT_EQ(list->itemText(0), "1: \"" + QString(matches[0].RegimenName.GetCString()) + "\"");

    // Paged as after a search, by the mouse and the keys.
    Click(Child<QToolButton>(*regimens, "tbnNext"));
    EXPECT_EQ(regimens->GetCurrentIndex(), 1);
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_EQ(regimens->GetCurrentIndex(), 2);
    EXPECT_EQ(list->currentIndex(), 2);
    // Its drug links open a drug window.
    QLineEdit* cisplatin = nullptr;
    // The last drug box reading "Cisplatin", in any case, is the one clicked.
    for (QLineEdit* box : regimens->GetDrugBoxes())
        if (box->text().compare("Cisplatin", Qt::CaseInsensitive) == 0) cisplatin = box;
    ASSERT_NE(cisplatin, nullptr);
    Click(cisplatin);
    ASSERT_NE(regimens->GetDrugWindow(), nullptr);
    EXPECT_EQ(Text(*regimens->GetDrugWindow(), "edtGenericName"), "CISPLATIN");
    EXPECT_TRUE(dialogs_.log.empty());

    // Asked again, the new list replaces the old window.
    QPointer<TfrmRegimen> first = regimens;
    Child<QAction>(window, "mitFileRegimens")->trigger();
    EXPECT_TRUE(first.isNull());
}

TEST_F(DrugWindow, RegimensWithADrugNoRegimenListsSaySo) {
    // None of the three written drugs appears in any regimen, so the command finds nothing.
    WriteSteppingDrugs();
    TfrmDrug window(nullptr, false, "zzmark");
    Child<QAction>(window, "mitFileRegimens")->trigger();
    // One message box, no regimen window and no error report: an empty result is told to the user,
    // not reported as a failure.
    ASSERT_EQ(dialogs_.Boxes().size(), 1u);
    EXPECT_EQ(dialogs_.Boxes()[0].text, "No regimen in the data set lists ZZMARK.");
    EXPECT_EQ(window.GetRegimenWindow(), nullptr);
    EXPECT_TRUE(dialogs_.Reports().empty());
}

TEST_F(DrugWindow, PartOfANameMarksOnlyThatPart) {
    // A prefix of the generic name matches, and only those three letters are marked.
    TfrmDrug window(nullptr, false, "cis");
    ASSERT_FALSE(window.NoMatches());
    EXPECT_EQ(Text(window, "edtGenericName"), "CISPLATIN");
    EXPECT_EQ(Marks(window, "edtGenericName"), "###......");
    QString chemical = Text(window, "edtChemicalName");
    EXPECT_EQ(Marks(window, "edtChemicalName"), Expected(chemical, {"cis"}));
}

TEST_F(DrugWindow, WithoutThePhraseEachMatchedWordIsMarked) {
    // The phrase as a whole does not occur, yet one record still matches although "xyzzy" is found
    // nowhere.
    TfrmDrug window(nullptr, false, "Platinol radiosensitizer xyzzy");
    ASSERT_EQ(window.GetMatches().size(), 1u);
    EXPECT_EQ(Text(window, "edtGenericName"), "CISPLATIN");
    // The marks cover "Platinol;" and "Platinol-AQ" entirely, nine and eleven characters, and
    // leave only the space between them plain.
    EXPECT_EQ(Marks(window, "edtBrandNames"), "#########.###########");
    QString remarks = Text(window, "edtRemarks");
    EXPECT_EQ(Marks(window, "edtRemarks"),
              Expected(remarks, {"radiosensitizer", "(Platinol)"}));
    // With one match the label reads "result." in the singular.
    EXPECT_EQ(Text(window, "lblNumResults"), "1");
    EXPECT_EQ(Text(window, "lblResults"), "result.");
}

TEST_F(DrugWindow, ButtonsListAndPageKeysStepThroughTheMatches) {
    WriteSteppingDrugs();
    TfrmDrug window(nullptr, false, "zzmark");
    ASSERT_EQ(window.GetMatches().size(), 3u);
    auto* list = Child<QComboBox>(window, "ddlDrugMatches");
    // Checks that the window's index, the list selection and the shown generic name all agree.
    auto at = [&](int index, const char* name) {
        EXPECT_EQ(window.GetCurrentIndex(), index);
        EXPECT_EQ(ListIndex(window), index);
        EXPECT_EQ(Text(window, "edtGenericName"), name);
    };

    ClickButton(window, "tbnNextRecord");
    at(1, "AMIDRUG");
    // In the middle of three matches all four buttons are on.
    EXPECT_EQ(Enabled(window), (std::vector<bool>{true, true, true, true}));
    // The marks of the record before are gone; this one's remarks carry its own.
    EXPECT_EQ(Marks(window, "edtGenericName"), ".......");
    EXPECT_EQ(Marks(window, "edtRemarks"), Expected(Text(window, "edtRemarks"), {"zzmark"}));
    // A field holding "EMPTY" shows empty.
    EXPECT_EQ(Text(window, "edtChemicalName"), "");

    // From the last match, Next and Last are off, and Page Down leaves the index where it is.
    ClickButton(window, "tbnLastRecord");
    at(2, "THIRDDRUG");
    EXPECT_EQ(Enabled(window), (std::vector<bool>{true, true, false, false}));
    // THIRDDRUG has no NSC number, so the box holds only the line break.
    EXPECT_EQ(Text(window, "edtNSCNumber"), "\n");
    Press(list, Qt::Key_PageDown);
    at(2, "THIRDDRUG");
    ClickButton(window, "tbnPreviousRecord");
    at(1, "AMIDRUG");
    ClickButton(window, "tbnFirstRecord");
    at(0, "ZZMARK");
    EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, true, true}));
    // Page Up on the first match changes nothing.
    Press(list, Qt::Key_PageUp);
    at(0, "ZZMARK");

    // Page Down and Page Up from the list, a field box and the Back button.
    Press(list, Qt::Key_PageDown);
    at(1, "AMIDRUG");
    Press(Child<QTextEdit>(window, "edtRemarks"), Qt::Key_PageDown);
    at(2, "THIRDDRUG");
    Press(Child<QPushButton>(window, "btnNewSearch"), Qt::Key_PageUp);
    at(1, "AMIDRUG");

    // Choosing in the list.
    Press(list, Qt::Key_Up);
    at(0, "ZZMARK");
    Press(list, Qt::Key_End);
    at(2, "THIRDDRUG");
    // THIRDDRUG matched through its remarks, so none of its nine name characters is marked.
    EXPECT_EQ(Marks(window, "edtGenericName"), ".........");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(dialogs_.log.empty());
    EXPECT_EQ(OpenDataFiles(), 0);
}

TEST_F(DrugWindow, OneMatchLeavesTheButtonsDisabledAndThePageKeysIdle) {
    // One match in the shipped data: both directions are blocked, so all four buttons are off.
    TfrmDrug window(nullptr, false, "amifostine");
    ASSERT_EQ(window.GetMatches().size(), 1u);
    EXPECT_EQ(Text(window, "lblNumResults"), "1");
    EXPECT_EQ(Text(window, "lblResults"), "result.");
    EXPECT_EQ(Enabled(window), (std::vector<bool>(4, false)));
    auto* list = Child<QComboBox>(window, "ddlDrugMatches");
    // Neither page key changes the single shown record.
    Press(list, Qt::Key_PageDown);
    Press(list, Qt::Key_PageUp);
    EXPECT_EQ(window.GetCurrentIndex(), 0);
    EXPECT_EQ(Text(window, "edtGenericName"), "AMIFOSTINE");
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(DrugWindow, EscBackAndCloseHideTheWindow) {
    // A fresh window for each way, so each check starts from a visible window.
    for (int way = 0; way < 3; ++way) {
        TfrmDrug window(nullptr, false, "cisplatin");
        ASSERT_TRUE(window.isVisible());
        // Way 0 is Escape on the list, way 1 the Back button, way 2 File, Close.
        if (way == 0) Press(Child<QComboBox>(window, "ddlDrugMatches"), Qt::Key_Escape);
        if (way == 1) Click(Child<QPushButton>(window, "btnNewSearch"));
        if (way == 2) Child<QAction>(window, "mitFileClose")->trigger();
        EXPECT_FALSE(window.isVisible()) << way;
    }
    TfrmDrug window(nullptr, false, "cisplatin");
    // Escape is handled from a field box as well as from the list.
    Press(Child<QTextEdit>(window, "edtGenericName"), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(DrugWindow, NoMatchFromTheMainWindowStaysHiddenFromARegimenShowsEmpty) {
    // False keeps a window with no matches hidden.
    TfrmDrug hidden(nullptr, false, "zzqqxx");
    EXPECT_TRUE(hidden.NoMatches());
    EXPECT_FALSE(hidden.isVisible());

    // True shows the empty window instead: the label reads "Drug", the count 0 in the plural, the
    // list is empty and every button is off.
    TfrmDrug window(nullptr, true, "zzqqxx");
    EXPECT_TRUE(window.NoMatches());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Text(window, "lblDrugSearched"), "Drug");
    EXPECT_EQ(Text(window, "lblNumResults"), "0");
    EXPECT_EQ(Text(window, "lblResults"), "results.");
    EXPECT_TRUE(Items(window).empty());
    EXPECT_EQ(Enabled(window), (std::vector<bool>(4, false)));
    // Every field box is empty, and Page Down on the empty list raises no dialog.
    for (int i = 0; i < TfrmDrug::kBoxCount; ++i)
        EXPECT_EQ(window.GetFieldBox(i)->toPlainText(), "") << i;
    Press(Child<QComboBox>(window, "ddlDrugMatches"), Qt::Key_PageDown);
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(DrugWindow, FieldsAreShownAsTheBoxesLayThemOut) {
    // Raw NSC and remarks fields beside the exact text each box should then show.
    struct Case {
        std::map<int, std::string> fields;
        const char* nsc;
        const char* remarks;
    };
    // NSC numbers split on ";" into one line each, with spaces trimmed; "EMPTY" or "" show as a
    // single line break. Remarks join fields 14 and 15, one per line, skipping "EMPTY", and with
    // neither present the box is "".
    const Case cases[] = {
        {{{11, "12345; 67890"}, {14, "EMPTY"}, {15, "Second part"}}, "12345\n67890\n",
         "Second part\n"},
        {{{11, "EMPTY"}, {14, "First part"}, {15, "Second part"}}, "\n",
         "First part\nSecond part\n"},
        {{{11, ""}, {14, "Only the first"}}, "\n", "Only the first\n"},
        {{{11, "1;2;3"}}, "1\n2\n3\n", ""},
    };
    Rows drugs;
    for (const Case& c : cases) {
        std::map<int, std::string> fields = c.fields;
        // All four share a generic name, so one search finds them all, in written order, which the
        // loop below relies on.
        fields[5] = "ZZDRUG";
        // Field 0 is set to "EMPTY", so the category box must read "" for every case.
        fields[0] = "EMPTY";
        drugs.push_back(tvtest::Drug(fields));
    }
    WriteDrugs(drugs);
    TfrmDrug window(nullptr, false, "zzdrug");
    ASSERT_EQ(window.GetMatches().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Text(window, "edtNSCNumber"), cases[i].nsc) << i;
        EXPECT_EQ(Text(window, "edtRemarks"), cases[i].remarks) << i;
        EXPECT_EQ(Text(window, "edtCategory"), "") << i;
        // "ZZDRUG" is six characters and all of them are marked.
        EXPECT_EQ(Marks(window, "edtGenericName"), "######") << i;
        // Steps to the next case before the next round of checks.
        ClickButton(window, "tbnNextRecord");
    }
    EXPECT_TRUE(dialogs_.log.empty());
}

// Each box shows its own field; a record whose primary sites cannot be read shows the fields
// read before them, reports, and leaves the boxes after them as they were.
TEST_F(DrugWindow, EachBoxShowsItsFieldAndAFailedRecordAsFarAsItWasRead) {
    std::map<int, std::string> fields;
    // Each field holds its own number, so each box's text names the field it shows.
    for (int f = 0; f < 17; ++f) fields[f] = "f" + std::to_string(f);
    fields[5] = "ZZFIELDS";
    // The second record has only a name and a 60-character primary-sites field, so every other box
    // should come up empty for it.
    std::map<int, std::string> failing = {{5, "ZZFIELDS TOO"}, {12, std::string(60, 's')}};
    WriteDrugs({tvtest::Drug(fields), tvtest::Drug(failing)});
    TfrmDrug window(nullptr, false, "zzfields");
    ASSERT_EQ(window.GetMatches().size(), 2u);
    // The mapping: brand names 9, category 0, subcategory 1, abbreviations 8, NSC 11, primary
    // sites 12, chemical name 10, remarks 14 and 15.
    const std::pair<const char*, const char*> shown[] = {
        {"edtGenericName", "ZZFIELDS"}, {"edtBrandNames", "f9"},
        {"edtCategory", "f0"},          {"edtSubcategory", "f1"},
        {"edtAbbreviations", "f8"},     {"edtNSCNumber", "f11\n"},
        {"edtPrimarySites", "f12"},     {"edtChemicalName", "f10"},
        {"edtRemarks", "f14\nf15\n"},
    };
    for (const auto& [box, text] : shown) EXPECT_EQ(Text(window, box), text) << box;
    EXPECT_TRUE(dialogs_.log.empty());

    // The primary sites of the second record now refer to a blob the blob file lacks.
    std::string data = dataDir_ + DrugDataFile;
    // The data file is edited in place while the window is open; the changed record is read only
    // on the click after this edit.
    std::string bytes = kxtest::ReadFile(data);
    size_t reference = bytes.find("1       sss");
    ASSERT_NE(reference, std::string::npos);
    bytes[reference] = '9';
    kxtest::WriteFile(data, bytes);
    ClickButton(window, "tbnNextRecord");
    // One report for the unreadable record, and the generic name read before the failure is shown.
    EXPECT_EQ(dialogs_.Reports().size(), 1u);
    EXPECT_EQ(Text(window, "edtGenericName"), "ZZFIELDS TOO");
    // What the boxes show is the record the window says it shows.
    EXPECT_EQ(window.GetCurrentIndex(), 1);
    EXPECT_EQ(ListIndex(window), 1);
    // The NSC and remarks boxes show the second record's empty fields, while primary sites keep
    // the first record's "f12".
    EXPECT_EQ(Text(window, "edtNSCNumber"), "\n");
    EXPECT_EQ(Text(window, "edtPrimarySites"), "f12");
    EXPECT_EQ(Text(window, "edtRemarks"), "");
    EXPECT_EQ(OpenDataFiles(), 0);
}

TEST_F(DrugWindow, MarksLandOnTheWordsAfterLineBreaksAndAccentedLetters) {
    // The fields mix CR LF and lone CR line breaks with single-byte accented letters.
    WriteDrugs({tvtest::Drug({{5, "ZZNAME"},
                              {14, "Caf\xE9 line\r\nsecond zzword here\rthird zzword"},
                              {15, "\xC9t\xE9 zzword"}})});
    TfrmDrug window(nullptr, false, "zzword");
    ASSERT_EQ(window.GetMatches().size(), 1u);
    // Both kinds of break become line breaks, and each accented byte becomes one character, so the
    // marks count it once. "second zzword here" gives seven dots, six '#' and five dots.
    EXPECT_EQ(Text(window, "edtRemarks"),
              QString::fromUtf8("Café line\nsecond zzword here\nthird zzword\nÉté zzword\n"));
    EXPECT_EQ(Marks(window, "edtRemarks"), ".........\n.......######.....\n......######\n"
                                           "....######\n");
}

TEST_F(DrugWindow, EachMatchedWordIsMarkedWhereAnotherWordWasMarkedFirst) {
    // The matched words are Zetaplus, Zeta and Zetaplus: Zeta stands alone after the place
    // where Zetaplus was marked, and must be marked as well.
    WriteDrugs({tvtest::Drug({{5, "ZZNAME"}, {9, "Zetaplus Zeta"}})});
    // Both words match, so the search matches the three places named in the comment above.
    TfrmDrug window(nullptr, false, "zeta zetaplus");
    ASSERT_EQ(window.GetMatches().size(), 1u);
    // "Zetaplus" takes eight '#', the space stays plain and "Zeta" takes four.
    EXPECT_EQ(Marks(window, "edtBrandNames"), "########.####");
}

TEST_F(DrugWindow, RecordThatFailsToLoadIsReportedAndTheWindowStaysUsable) {
    WriteSteppingDrugs();
    TfrmDrug window(nullptr, false, "zzmark");
    ASSERT_EQ(window.GetMatches().size(), 3u);
    std::string data = dataDir_ + DrugDataFile;
    // The data file is moved away after the search, so only record loading fails.
    std::filesystem::rename(data, data + ".away");

    ClickButton(window, "tbnNextRecord");
    std::vector<QString> paths = ReportPaths();
    ASSERT_EQ(paths.size(), 1u);
    // A report's path ends with the failing method and its class.
    EXPECT_TRUE(paths[0].endsWith("LoadRecord() of TfrmDrug")) << paths[0].toStdString();
    // The boxes keep what they showed, and the index, the list and the buttons stay with it.
    EXPECT_EQ(Text(window, "edtGenericName"), "ZZMARK");
    EXPECT_EQ(window.GetCurrentIndex(), 0);
    EXPECT_EQ(ListIndex(window), 0);
    EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, true, true}));
    // Last and Page Down fail the same way, adding the second and third reports and moving
    // nothing.
    ClickButton(window, "tbnLastRecord");
    Press(Child<QComboBox>(window, "ddlDrugMatches"), Qt::Key_PageDown);
    EXPECT_EQ(window.GetCurrentIndex(), 0);
    EXPECT_EQ(ListIndex(window), 0);
    EXPECT_EQ(Enabled(window), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(dialogs_.Reports().size(), 3u);

    // With the file back, Next loads normally and adds no report.
    std::filesystem::rename(data + ".away", data);
    ClickButton(window, "tbnNextRecord");
    EXPECT_EQ(Text(window, "edtGenericName"), "AMIDRUG");
    EXPECT_EQ(ListIndex(window), 1);
    EXPECT_EQ(dialogs_.Reports().size(), 3u);
    EXPECT_EQ(OpenDataFiles(), 0);
}

TEST_F(DrugWindow, MissingDataSetGivesOneReportAndNoMatches) {
    // Without the data file the search itself fails, before any window is shown.
    std::filesystem::remove(dataDir_ + DrugDataFile);
    TfrmDrug window(nullptr, false, "cisplatin");
    EXPECT_TRUE(window.NoMatches());
    EXPECT_FALSE(window.isVisible());
    std::vector<QString> paths = ReportPaths();
    ASSERT_EQ(paths.size(), 1u);
    // Reported from the search rather than from record loading.
    EXPECT_TRUE(paths[0].endsWith("SearchData() of TfrmDrug")) << paths[0].toStdString();
}

TEST_F(DrugWindow, SelectAllAndCopyTakeTheBoxLastRightClicked) {
    TfrmDrug window(nullptr, false, "cisplatin");
    QClipboard* clipboard = QApplication::clipboard();
    auto* generic = Child<QTextEdit>(window, "edtGenericName");
    auto* remarks = Child<QTextEdit>(window, "edtRemarks");

    // Before any right click, Copy takes the generic name box's selection.
    QTextCursor cursor = generic->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    generic->setTextCursor(cursor);
    Child<QAction>(window, "popMenuCopy")->trigger();
    EXPECT_EQ(clipboard->text(), "CIS");

    // A right click on the remarks makes that box the target of Select All and Copy.
    QTest::mouseClick(remarks->viewport(), Qt::RightButton);
    Child<QAction>(window, "popMenuSelectAll")->trigger();
    Child<QAction>(window, "popMenuCopy")->trigger();
    EXPECT_EQ(clipboard->text(), remarks->toPlainText());

    // The pop-up menu opens over a box and names it as well.
    auto* brands = Child<QTextEdit>(window, "edtBrandNames");
    // Sent straight to the viewport with local and global positions, the same way a right click
    // arrives.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                brands->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(brands->viewport(), &menuEvent);
    auto* menu = Child<QMenu>(window, "popMenu");
    EXPECT_TRUE(menu->isVisible());
    // Hidden again before the actions are triggered directly.
    menu->hide();
    Child<QAction>(window, "popMenuSelectAll")->trigger();
    Child<QAction>(window, "popMenuCopy")->trigger();
    EXPECT_EQ(clipboard->text(), "Platinol; Platinol-AQ");
    // Copy carries the standard copy shortcut.
    EXPECT_EQ(Child<QAction>(window, "popMenuCopy")->shortcut(), QKeySequence("Ctrl+C"));

    // Ctrl+C in a box copies that box's selection.
    cursor = remarks->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    remarks->setTextCursor(cursor);
    QTest::keyClick(remarks, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), remarks->toPlainText().left(4));
}

TEST_F(DrugWindow, ControlsStandWhereTheyWereLaidOutInTheirColours) {
    TfrmDrug window(nullptr, false, "amifostine");
    // Minimum and maximum size match, so the window has a fixed size.
    EXPECT_EQ(window.centralWidget()->size(), QSize(630, 497));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    struct Place {
        const char* name;
        QRect place;
    };
    // The boxes must appear in the order of the window's field-box indexes, since GetFieldBox(i)
    // is compared against them by position.
    const Place boxes[] = {
        {"edtGenericName", QRect(152, 88, 169, 45)},
        {"edtBrandNames", QRect(152, 138, 169, 45)},
        {"edtCategory", QRect(408, 88, 121, 45)},
        {"edtSubcategory", QRect(408, 138, 121, 45)},
        {"edtAbbreviations", QRect(152, 188, 169, 45)},
        {"edtNSCNumber", QRect(408, 188, 121, 45)},
        {"edtPrimarySites", QRect(152, 238, 377, 45)},
        {"edtChemicalName", QRect(152, 288, 377, 63)},
        {"edtRemarks", QRect(152, 356, 377, 97)},
    };
    for (int i = 0; i < TfrmDrug::kBoxCount; ++i) {
        QTextEdit* box = Child<QTextEdit>(window, boxes[i].name);
        EXPECT_EQ(window.GetFieldBox(i), box) << boxes[i].name;
        EXPECT_EQ(box->geometry(), boxes[i].place) << boxes[i].name;
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The boxes take no tab focus, while their fonts are bold at 12 px.
        EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus) << boxes[i].name;
        // Box background uses the window colour role and the text uses kText, the colour Marks
        // reads as plain.
        EXPECT_EQ(box->palette().color(QPalette::Base), TvColor(AppColors[ColorRole::Window]));
        EXPECT_EQ(box->palette().color(QPalette::Text), TvColor(kText));
        EXPECT_EQ(box->font().pixelSize(), 12);
        EXPECT_TRUE(box->font().bold());
    }
    const std::pair<const char*, QPoint> labels[] = {
        {"Generic Name", {68, 88}},   {"Brand Name(s)", {63, 138}}, {"Category", {353, 88}},
        {"Subcategory", {332, 138}},  {"Abbreviation(s)", {62, 188}}, {"NSC Number", {332, 188}},
        {"Primary Sites", {71, 238}}, {"Chemical Name", {59, 288}}, {"Remarks", {96, 356}},
    };
    for (const auto& [caption, place] : labels) {
        // Labels are found by their text; if two share a caption, the last one found is checked.
        QLabel* found = nullptr;
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == caption) found = label;
        ASSERT_NE(found, nullptr) << caption;
        EXPECT_EQ(found->pos(), place) << caption;
        EXPECT_TRUE(found->font().bold());
        EXPECT_EQ(found->font().pixelSize(), 12);
        EXPECT_EQ(found->palette().color(QPalette::WindowText),
                  TvColor(AppColors[ColorRole::Label]));
    }
    EXPECT_EQ(Child<QWidget>(window, "ToolBar1")->geometry(), QRect(0, 45, 628, 29));
    EXPECT_EQ(Child<QWidget>(window, "Panel1")->geometry(), QRect(0, 77, 641, 4));
    // Panel1 uses a fixed colour rather than a role from the colour table.
    EXPECT_EQ(Child<QWidget>(window, "Panel1")->palette().color(QPalette::Window),
              QColor(151, 219, 255));
    EXPECT_EQ(window.centralWidget()->palette().color(QPalette::Window),
              TvColor(AppColors[ColorRole::Background]));
    EXPECT_EQ(Child<QComboBox>(window, "ddlDrugMatches")->geometry(), QRect(173, 2, 395, 22));
    for (const char* name : {"tbnFirstRecord", "tbnPreviousRecord", "tbnNextRecord",
                             "tbnLastRecord"})
        EXPECT_EQ(Child<QToolButton>(window, name)->width(), 25) << name;
    auto* back = Child<QPushButton>(window, "btnNewSearch");
    EXPECT_EQ(back->geometry(), QRect(284, 464, 75, 25));
    EXPECT_EQ(back->text(), "&Back");
    EXPECT_EQ(Text(window, "lblCurrentRecord"), "Current Record");
    EXPECT_TRUE(Child<QLabel>(window, "lblCurrentRecord")->font().bold());
    EXPECT_EQ(Child<QLabel>(window, "lblYourSearch")->font().pixelSize(), 13);
    EXPECT_TRUE(Child<QLabel>(window, "lblDrugSearched")->font().bold());
    // Both boxes exist in the window but are not shown.
    EXPECT_FALSE(Child<QTextEdit>(window, "edtHighlightColor")->isVisible());
    EXPECT_FALSE(Child<QTextEdit>(window, "rdtPrint")->isVisible());

    // Each top-level menu title is followed by its items, with "-" for a separator.
    EXPECT_EQ(MenuItems(window),
              (std::vector<QString>{"File", "Regimens With This Drug...", "Print Current Record",
                                    "-", "Close", "Help", "E-Mail Tarvio...", "-",
                                    "Contents and Index...", "Suggested Citation...",
                                    "About..."}));
    EXPECT_EQ(MenuItems(*Child<QMenu>(window, "popMenu")),
              (std::vector<QString>{"Select All", "-", "Copy"}));
}

// A box scrolled on one record shows the next from its first line, with the mark on it whole.
TEST_F(DrugWindow, EveryBoxShowsANewRecordFromItsFirstLine) {
    // Long text in the subcategory (field 1) and remarks (field 14) gives both boxes a scroll
    // range. The match on "zzsub" at the start of the text is what gets marked.
    std::string longText = "zzsub";
    for (int i = 0; i < 150; ++i)
        longText += " word" + std::to_string(i);
    WriteDrugs({tvtest::Drug({{5, "ZZONE"}, {1, longText}, {14, longText}}),
                tvtest::Drug({{5, "ZZTWO"}, {1, longText}, {14, longText}})});
    TfrmDrug window(nullptr, false, "zzsub");
    ASSERT_EQ(window.GetMatches().size(), 2u);
    // Pending layout events run first so the scroll bars have their real ranges before they are
    // read.
    QApplication::processEvents();
    for (const char* name : {"edtSubcategory", "edtRemarks"}) {
        QScrollBar* bar = Child<QTextEdit>(window, name)->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << name;
        // The arrow at the foot of the scroll bar, clicked until the end shows.
        for (int i = 0; i < 500 && bar->value() < bar->maximum(); ++i)
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                              QPoint(bar->width() / 2, bar->height() - 3));
        ASSERT_EQ(bar->value(), bar->maximum()) << name;
    }
    // Page Down loads the second record into boxes that were scrolled to their ends.
    QTest::keyClick(Child<QComboBox>(window, "ddlDrugMatches"), Qt::Key_PageDown);
    ASSERT_EQ(window.GetCurrentIndex(), 1);
    QApplication::processEvents();
    for (int i = 0; i < TfrmDrug::kBoxCount; ++i) {
        QTextEdit* box = window.GetFieldBox(i);
        // Each box must be back at the top, with its first character inside the visible area.
        EXPECT_EQ(box->verticalScrollBar()->value(), 0) << box->objectName().toStdString();
        QTextCursor start(box->document());
        EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect(start)))
            << box->objectName().toStdString();
    }
    // The first five characters, "zzsub", are marked and the space after them is plain.
    EXPECT_EQ(Marks(window, "edtSubcategory").substr(0, 6), "#####.");
}

TEST_F(DrugWindow, EmailOpensTheSupportAddressAndSaysWhenItCannot) {
    TfrmDrug window(nullptr, false, "amifostine");
    Child<QAction>(window, "mitHelpEmail")->trigger();
    // shell_ records each link the window asks to open, here the mail link.
    ASSERT_EQ(shell_.links.size(), 1u);
    EXPECT_EQ(shell_.links[0], std::string("mailto:") + TvSupportEmail);
    EXPECT_TRUE(dialogs_.Boxes().empty());
    // With the open failing, the window shows an error box instead of staying silent.
    shell_.linkResult = false;
    Child<QAction>(window, "mitHelpEmail")->trigger();
    std::vector<Question> boxes = dialogs_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CannotSendSupportMail());
    EXPECT_EQ(boxes[0].caption, "Error");
}

} // namespace
} // namespace tvformstest
