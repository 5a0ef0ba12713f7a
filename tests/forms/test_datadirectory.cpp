/*
 * Checks the directory dialog in its two modes, mode 0 for the data files and mode 1 for the
 * history file with its on/off option: the caption, layout and starting text of each, what Ok
 * refuses and what it stores, Browse and Use Default, paths with non-ASCII letters, Clear History
 * followed by Cancel, and the main window's menu items that open each mode. The Ok helper sets the
 * box text, clicks Ok and returns only the questions that click raised, while Stored reads a path
 * back from the settings, giving nullopt when none is held. Refusals are checked to leave the
 * dialog open with focus in the box and nothing stored.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "Tvfrmmain.h"
#include "formsfixture.h"
#include "kxplatform_path.h"
#include "tvdlgDataDirectory.h"

namespace tvformstest {
namespace {

// Matched exactly against the message box the dialog raises for a directory it cannot write to.
const char* const kNoPermission =
    "You do not have permission to write to this directory.  Please specify another one.";

class DataDirectoryDialog : public FormsTest {
protected:
    // Shown non-modally and owned by the test, so each case gets a fresh dialog that is deleted
    // when replaced or at the end.
    std::unique_ptr<TdlgDataDirectory> Open(uint8_t uMode) {
        auto dialog = std::make_unique<TdlgDataDirectory>(nullptr, uMode);
        dialog->show();
        return dialog;
    }
    // "Ok" with this text in the box; the message boxes it raised.
    std::vector<Question> Ok(TdlgDataDirectory& dialog, const std::string& text) {
        // Only the log entries added by this click are returned, so earlier questions do not leak
        // into a case.
        size_t asked = dialogs_.log.size();
        dialog.edtDataDirectory->setText(QString::fromStdString(text));
        Click(dialog.btnOk);
        return {dialogs_.log.begin() + static_cast<std::ptrdiff_t>(asked), dialogs_.log.end()};
    }
    static std::optional<std::string> Stored(int32_t iWhich) {
        KxString path;
        if (!tvRegistry::GetUserDataPath(path, iWhich)) return std::nullopt;
        return std::string(path.GetCString());
    }
    static std::string ProgramDirectory() { return kxplatform::ExecutableDirectory().value(); }
    // Drops every trailing slash: "/a/b//" becomes "/a/b", the form a refused or accepted box is
    // left showing.
    static std::string WithoutSlash(std::string path) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        return path;
    }
};

TEST_F(DataDirectoryDialog, EachModeHasItsCaptionControlsAndStartingText) {
    // The history option is set on beforehand, so only the mode that reads it shows the box
    // ticked.
    tvRegistry::SetOption(1, tvRegistry::kHistoryOption);
    struct Case {
        uint8_t mode;
        QString caption;
        QString label;
        QString text; // in the box when shown, nothing stored
        bool historyControls;
    };
    // With nothing stored, the data mode starts at the program directory plus Data/, the history
    // mode at the program directory itself.
    const Case cases[] = {
        {0, "Set Data Files Directory", "Data Directory",
         QString::fromStdString(ProgramDirectory() + "Data/"), false},
        {1, "History File Options", "History File Directory",
         QString::fromStdString(ProgramDirectory()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto dialog = Open(c.mode);
        EXPECT_EQ(dialog->windowTitle(), c.caption);
        EXPECT_EQ(dialog->size(), QSize(392, 122));
        EXPECT_EQ(dialog->lblDataorHistory->text(), c.label);
        EXPECT_EQ(dialog->lblDataorHistory->pos(), QPoint(24, 16));
        EXPECT_EQ(dialog->edtDataDirectory->text(), c.text);
        EXPECT_EQ(dialog->chkUseHistory->isVisible(), c.historyControls);
        EXPECT_EQ(dialog->btnClearHistory->isVisible(), c.historyControls);
        EXPECT_EQ(dialog->btnDefault->isVisible(), !c.historyControls);
        // Option 0 is on; only the history mode reads it.
        EXPECT_EQ(dialog->chkUseHistory->isChecked(), c.historyControls);
        // Neither mode offers a close button in its title bar.
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);

        // btnDefault and btnClearHistory share one rectangle; only one of them is visible in
        // either mode.
        const std::pair<QWidget*, QRect> geometry[] = {
            {dialog->edtDataDirectory, {24, 32, 265, 21}}, {dialog->btnBrowse, {304, 32, 75, 25}},
            {dialog->chkUseHistory, {24, 64, 97, 17}},     {dialog->btnDefault, {24, 88, 75, 25}},
            {dialog->btnClearHistory, {24, 88, 75, 25}},   {dialog->btnOk, {216, 88, 75, 25}},
            {dialog->btnCancel, {304, 88, 75, 25}},
        };
        for (const auto& [widget, rect] : geometry)
            EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
        EXPECT_EQ(dialog->btnBrowse->text(), "Browse...");
        EXPECT_EQ(dialog->btnDefault->text(), "Use Default");
        EXPECT_EQ(dialog->btnClearHistory->text(), "Clear History");
        EXPECT_EQ(dialog->chkUseHistory->text(), "Use History");
    }

    // A stored directory is shown instead, ending with the separator.
    tvRegistry::SetUserDataPath("  /stored/history  ", tvRegistry::kHistoryDirectory);
    tvRegistry::SetOption(0, tvRegistry::kHistoryOption);
    auto dialog = Open(1);
    EXPECT_EQ(dialog->edtDataDirectory->text(), "/stored/history/");
    EXPECT_FALSE(dialog->chkUseHistory->isChecked());
}

TEST_F(DataDirectoryDialog, DataDirectoryOkRefusesWhatIsNotThereAndStoresWhatIs) {
    std::string partial = dir_ / "Partial/";
    // A copy of the data sets lacking Regimens.kxs, to raise the missing-files message.
    CopyDataSets(partial);
    std::filesystem::remove(partial + "Regimens.kxs");
    struct Case {
        std::string box;
        std::string boxAfter;
        QString message;
        QString caption;
    };
    // Messages are matched as the dialog words them; in each case the box keeps its text without
    // the trailing slash.
    const Case cases[] = {
        {dir_ / "Missing/", dir_ / "Missing", "The  directory does not exist.", "Error"},
        {partial, WithoutSlash(partial),
         "The following files are missing: \n\tRegimens.kxs\n\nPlease put them the specified "
         "directory.",
         "Missing Files"},
    };
    auto dialog = Open(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        std::vector<Question> asked = Ok(*dialog, c.box);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].kind, Question::Box);
        EXPECT_EQ(asked[0].text, c.message);
        EXPECT_EQ(asked[0].caption, c.caption);
        EXPECT_EQ(asked[0].buttons, TvMbOk);
        // The dialog stays open with the cleaned text and the focus in the box.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->edtDataDirectory->text().toStdString(), c.boxAfter);
        EXPECT_EQ(dialog->focusWidget(), dialog->edtDataDirectory);
    }
    // Refused attempts change neither the global data directory nor the settings.
    EXPECT_STREQ(DataDirectory, "");
    EXPECT_EQ(Stored(tvRegistry::kDataDirectory), std::nullopt);

    // Leading blanks and a trailing slash are accepted: the box keeps the cleaned path, while
    // DataDirectory and the settings get dataDir_ exactly, and no history path is stored.
    EXPECT_TRUE(Ok(*dialog, "  " + dataDir_ + "/ ").empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->edtDataDirectory->text().toStdString(), WithoutSlash(dataDir_));
    EXPECT_EQ(std::string(DataDirectory), dataDir_);
    EXPECT_EQ(Stored(tvRegistry::kDataDirectory), dataDir_);
    EXPECT_EQ(Stored(tvRegistry::kHistoryDirectory), std::nullopt);
}

TEST_F(DataDirectoryDialog, HistoryDirectoryOkCreatesTheHistoryAndStoresTheChoice) {
    std::string fresh = dir_ / "Fresh/";
    std::filesystem::create_directories(fresh);
    tvRegistry::SetOption(0, tvRegistry::kHistoryOption);

    // A directory the user cannot create files in (permission bits do not bind root).
    std::string locked = dir_ / "Locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    // Root ignores permission bits, so under root /proc is used as the directory no file can be
    // created in.
    std::string unwritable = ::geteuid() == 0 ? std::string("/proc") : locked;
    auto dialog = Open(1);
    dialog->chkUseHistory->setChecked(true);
    std::vector<Question> asked = Ok(*dialog, unwritable);
    ::chmod(locked.c_str(), 0755);
    // The permissions were given back just above, before this first ASSERT could end the test with
    // the directory still locked.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, kNoPermission);
    EXPECT_EQ(asked[0].caption, "Error");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->focusWidget(), dialog->edtDataDirectory);
    EXPECT_EQ(Stored(tvRegistry::kHistoryDirectory), std::nullopt);
    // A refused Ok leaves the option off even though the box was ticked.
    EXPECT_EQ(tvRegistry::GetOption(tvRegistry::kHistoryOption), 0);

    // Missing data sets do not matter here.
    EXPECT_TRUE(Ok(*dialog, fresh).empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(kxtest::ReadFile(fresh + HistoryFileName), "");
    EXPECT_FALSE(std::filesystem::exists(fresh + "CheckWrite.txt"));
    EXPECT_EQ(std::string(HistoryDirectory), fresh);
    EXPECT_EQ(Stored(tvRegistry::kHistoryDirectory), fresh);
    EXPECT_EQ(tvRegistry::GetOption(tvRegistry::kHistoryOption), 1);

    // Unticked: the option goes off and an existing history stays as it is.
    kxtest::WriteFile(historyDir_ + HistoryFileName, "ALPHA ");
    dialog = Open(1);
    // Ticked on reopening because the previous Ok stored option 1.
    EXPECT_TRUE(dialog->chkUseHistory->isChecked());
    Click(dialog->chkUseHistory);
    EXPECT_TRUE(Ok(*dialog, historyDir_).empty());
    EXPECT_EQ(tvRegistry::GetOption(tvRegistry::kHistoryOption), 0);
    EXPECT_EQ(kxtest::ReadFile(historyDir_ + HistoryFileName), "ALPHA ");
    EXPECT_EQ(Stored(tvRegistry::kHistoryDirectory), historyDir_);
}

TEST_F(DataDirectoryDialog, BrowseAndUseDefaultFillTheBox) {
    auto dialog = Open(0);
    dialog->edtDataDirectory->setText("/typed");
    // The second answer, nullopt, makes the second Browse a cancelled pick.
    dialogs_.folderAnswers = {QString::fromStdString(WithoutSlash(dataDir_)), std::nullopt};
    Click(dialog->btnBrowse);
    std::vector<Question> folders = dialogs_.OfKind(Question::Folder);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].caption, "Select a directory:");
    EXPECT_EQ(folders[0].text, "/typed");
    EXPECT_EQ(dialog->edtDataDirectory->text().toStdString(), WithoutSlash(dataDir_));
    // Cancelled: the box keeps its text.
    Click(dialog->btnBrowse);
    EXPECT_EQ(dialog->edtDataDirectory->text().toStdString(), WithoutSlash(dataDir_));
    EXPECT_TRUE(dialog->isVisible());

    tvRegistry::SetUserDataPath("/stored/data/", tvRegistry::kDataDirectory);
    Click(dialog->btnDefault);
    // Use Default only fills the box; the stored data path is left as it was.
    EXPECT_EQ(dialog->edtDataDirectory->text().toStdString(), ProgramDirectory() + "Data/");
    EXPECT_EQ(Stored(tvRegistry::kDataDirectory), "/stored/data/");
}

TEST_F(DataDirectoryDialog, DirectoriesAreFileNamesNotCodePageTexts) {
    // "Données/Ärzte" in the file system's UTF-8.
    std::string named = dir_ / "Donn\xc3\xa9""es/\xc3\x84rzte";
    CopyDataSets(named);
    QString shown = QString::fromUtf8(named.c_str());
    // The UTF-8 path is stored as the data directory before the dialog opens.
    StoreSettings(named, historyDir_, false);

    // Shown as the letters they are, picked or typed alike, and accepted.
    auto dialog = Open(0);
    EXPECT_EQ(dialog->edtDataDirectory->text(), shown + "/");
    dialogs_.folderAnswers = {shown};
    Click(dialog->btnBrowse);
    // The box's text goes back as UTF-8 bytes, so the Ok succeeds only if those bytes name the
    // same directory.
    std::vector<Question> asked = Ok(*dialog, dialog->edtDataDirectory->text().toStdString());
    EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : asked[0].text.toStdString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->edtDataDirectory->text(), shown);
    // The box is left without the slash, while the global and stored paths keep it.
    EXPECT_EQ(std::string(DataDirectory), named + "/");
    EXPECT_EQ(Stored(tvRegistry::kDataDirectory), named + "/");
}

TEST_F(DataDirectoryDialog, ClearHistoryThenCancelKeepsTheSettings) {
    StoreDefaultSettings(true);
    kxtest::WriteFile(historyDir_ + HistoryFileName, "ALPHA BETA ");
    // The global history directory is what Clear History acts on.
    HistoryDirectory = historyDir_.c_str();
    std::string registry = kxtest::ReadFile(configDir_ + "/tarvio/registry.reg");

    auto dialog = Open(1);
    // The current history directory is cleared, not what the box names.
    dialog->edtDataDirectory->setText("/elsewhere");
    Click(dialog->btnClearHistory);
    EXPECT_FALSE(std::filesystem::exists(historyDir_ + HistoryFileName));
    EXPECT_TRUE(dialog->isVisible());
    Click(dialog->btnCancel);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Cancel after clearing leaves the settings file byte for byte as before and the global
    // history directory unchanged.
    EXPECT_EQ(kxtest::ReadFile(configDir_ + "/tarvio/registry.reg"), registry);
    EXPECT_EQ(std::string(HistoryDirectory), historyDir_);
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(DataDirectoryDialog, MainWindowMenusOpenItInTheirModes) {
    StoreDefaultSettings(false);
    frmMain = new TfrmMain();
    frmMain->show();
    std::string other = dir_ / "Other/";
    CopyDataSets(other);

    // "Change Data Directory...": the folder picker's choice, accepted.
    dialogs_.folderAnswers = {QString::fromStdString(other)};
    // Each menu item runs the dialog modally; the answer checks the mode, then drives the buttons
    // and returns the dialog's own result.
    dialogs_.modalAnswers.push_back([](QDialog& dialog) {
        auto& directory = static_cast<TdlgDataDirectory&>(dialog);
        dialog.show();
        EXPECT_EQ(directory.GetMode(), 0);
        Click(directory.btnBrowse);
        Click(directory.btnOk);
        return dialog.result();
    });
    frmMain->mitFilePreferencesData->trigger();
    EXPECT_EQ(std::string(DataDirectory), other);
    EXPECT_EQ(Stored(tvRegistry::kDataDirectory), other);

    // "Search History...": ticked and accepted turns the history on.
    EXPECT_FALSE(frmMain->GetUseHistory());
    // History starts off; ticking and accepting in mode 1 turns it on and creates the history file
    // in historyDir_.
    dialogs_.modalAnswers.push_back([](QDialog& dialog) {
        auto& directory = static_cast<TdlgDataDirectory&>(dialog);
        dialog.show();
        EXPECT_EQ(directory.GetMode(), 1);
        directory.chkUseHistory->setChecked(true);
        Click(directory.btnOk);
        return dialog.result();
    });
    frmMain->mitFilePreferencesUseHistory->trigger();
    EXPECT_TRUE(frmMain->GetUseHistory());
    EXPECT_TRUE(std::filesystem::exists(historyDir_ + HistoryFileName));

    std::vector<Question> modals = dialogs_.OfKind(Question::Modal);
    // Both runs are logged as modal, each under its mode's caption.
    ASSERT_EQ(modals.size(), 2u);
    EXPECT_EQ(modals[0].caption, "Set Data Files Directory");
    EXPECT_EQ(modals[1].caption, "History File Options");
}

} // namespace
} // namespace tvformstest
