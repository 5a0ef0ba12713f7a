/*
 * Checks the colour settings window end to end: the rows and sample it shows, how a picked colour
 * goes into AppColors and the stored settings at once, how restoring defaults and taking the
 * desktop palette differ in what they store, how settings failures are reported with the handler
 * in the call path, and how the main window opens it centred and repaints on each change. SetUp
 * stores five colours of an earlier run in both the settings and AppColors, so every test starts
 * from values that are not defaults. The fixture's scripted answers play the colour picker: each
 * queued colour is one pick, and an empty queue is a cancel. ExpectShowsAppColors is the shared
 * check that the window's swatches and sample agree with AppColors after each step.
 */
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include "Tvfrmmain.h"
#include "formsfixture.h"
#include "tvfrmColors.h"

namespace tvformstest {
namespace {

// Every role, in the order the per-role loops below walk them; the change test pairs index i here
// with its i-th chosen colour.
constexpr ColorRole kRoles[] = {ColorRole::Background, ColorRole::Text, ColorRole::Label,
                                ColorRole::Highlight, ColorRole::Window};

class ColorsWindow : public FormsTest {
protected:
    // Colours of an earlier run, none of them a default.
    static constexpr int32_t kStored[kColorRoleCount] = {0x00102030, 0x00405060, 0x00708090,
                                                         0x00A0B0C0, 0x00D0E0F0};

    // Writes each stored colour both to the settings under its index and into AppColors, so the
    // window starts from values no default shares.
    void SetUp() override {
        FormsTest::SetUp();
        tvRegistry registry;
        for (int32_t i = 0; i < kColorRoleCount; ++i) {
            tvRegistry::SetColor(kStored[i], i);
            AppColors.values[i] = kStored[i];
        }
    }

    // Shown as an ordinary window, so tests click it directly instead of through a modal answer;
    // the global frmColors points at it.
    TfrmColors* Show() {
        frmColors = new TfrmColors();
        frmColors->show();
        return frmColors;
    }
    // The whole settings file, compared before and after an action to prove nothing was written.
    std::string RegistryText() const {
        return kxtest::ReadFile(configDir_ + "/tarvio/registry.reg");
    }

    static QColor Ground(const QWidget* pWidget) {
        return pWidget->palette().color(QPalette::Window);
    }
    // The colour "Ovide;" is drawn in, character by character; invalid when they differ.
    static QColor BrandNameColor(const TfrmColors& window) {
        QColor seen;
        // A cursor at position i reports the format of the character before it, so positions 1 to
        // 6 cover all six characters of the sample.
        for (int i = 1; i <= 6; ++i) {
            QTextCursor cursor(window.rdtBrandNames->document());
            cursor.setPosition(i);
            QColor c = cursor.charFormat().foreground().color();
            // The invalid colour returned on a mismatch equals none of the valid colours the tests
            // expect.
            if (i > 1 && c != seen) return QColor();
            seen = c;
        }
        return seen;
    }
    // Everything the window shows agrees with AppColors.
    static void ExpectShowsAppColors(const TfrmColors& window) {
        for (ColorRole role : kRoles)
            EXPECT_EQ(Ground(window.Swatch(role)), TvColor(AppColors[role]))
                << static_cast<int>(role);
        EXPECT_EQ(Ground(window.Panel1), TvColor(AppColors[ColorRole::Background]));
        EXPECT_EQ(window.lblBrandNames->palette().color(QPalette::WindowText),
                  TvColor(AppColors[ColorRole::Label]));
        EXPECT_EQ(window.rdtGenericName->palette().color(QPalette::Text),
                  TvColor(AppColors[ColorRole::Text]));
        EXPECT_EQ(window.rdtGenericName->palette().color(QPalette::Base),
                  TvColor(AppColors[ColorRole::Window]));
        EXPECT_EQ(BrandNameColor(window), TvColor(AppColors[ColorRole::Highlight]));
    }
};

TEST_F(ColorsWindow, ShowsItsRowsAndTheSampleInTheCurrentColours) {
    TfrmColors* window = Show();
    EXPECT_EQ(window->windowTitle(), "Change Color Settings");
    EXPECT_EQ(window->size(), QSize(493, 441));

    // Top to bottom, each row's label, swatch and button on one line.
    const QLabel* labels[] = {window->lblBackgroundColor, window->lblLabelColor,
                              window->lblTextColor, window->lblHighlightColor,
                              window->lblWindowColor};
    const QString captions[] = {"Background Color: ", "Label Color:", "Text Color:",
                                "Highlight Color:", "Window Color"};
    // Rows are listed top to bottom, which is not kRoles order; order maps each row to its role so
    // its swatch and button can be found.
    const ColorRole order[] = {ColorRole::Background, ColorRole::Label, ColorRole::Text,
                               ColorRole::Highlight, ColorRole::Window};
    int previousTop = -1;
    for (int i = 0; i < kColorRoleCount; ++i) {
        SCOPED_TRACE(captions[i].toStdString());
        EXPECT_EQ(labels[i]->text(), captions[i]);
        EXPECT_TRUE(labels[i]->font().bold());
        EXPECT_EQ(labels[i]->font().pixelSize(), 13);
        QFrame* swatch = window->Swatch(order[i]);
        QPushButton* button = window->ChangeButton(order[i]);
        EXPECT_EQ(swatch->size(), QSize(50, 25));
        EXPECT_EQ(button->text(), "Change...");
        EXPECT_EQ(swatch->y(), labels[i]->y());
        EXPECT_EQ(button->y(), labels[i]->y());
        // Strictly rising tops prove the rows are laid out in this order.
        EXPECT_GT(labels[i]->y(), previousTop);
        previousTop = labels[i]->y();
    }
    // The named members and the per-role accessors must give the same widgets.
    EXPECT_EQ(window->stHighlightColor, window->Swatch(ColorRole::Highlight));
    EXPECT_EQ(window->btnChangeTextColor, window->ChangeButton(ColorRole::Text));
    EXPECT_EQ(window->btnRestoreDefaults->text(), "Restore Defaults");
    EXPECT_EQ(window->btnUseDesktopSettings->text(), "Use Desktop Settings");
    EXPECT_EQ(window->lblCurrentSettings->text(), "Current Settings");
    EXPECT_EQ(window->Panel1->size(), QSize(225, 105));
    EXPECT_EQ(window->rdtGenericName->toPlainText(), "Malathion");
    EXPECT_EQ(window->rdtBrandNames->toPlainText(), "Ovide;");
    EXPECT_FALSE(window->rdtHighlightColor->isVisible());
    EXPECT_EQ(window->btnClose->text(), "Close");
    // Every control lies inside the client area.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Only direct, visible children are checked, so the hidden rdtHighlightColor is not held
        // to the client area.
        if (child->parentWidget() == window && child->isVisible()) {
            EXPECT_TRUE(window->rect().contains(child->geometry()))
                << child->objectName().toStdString();
        }
    }

    ExpectShowsAppColors(*window);
    EXPECT_EQ(window->focusWidget(), window->btnChangeBackgroundColor);
}

TEST_F(ColorsWindow, ChangingAColourStoresItAndCancellingChangesNothing) {
    TfrmColors* window = Show();
    const QColor chosen[] = {QColor(1, 2, 3), QColor(40, 50, 60), QColor(70, 80, 90),
                             QColor(100, 110, 120), QColor(130, 140, 150)};
    for (int i = 0; i < kColorRoleCount; ++i) {
        ColorRole role = kRoles[i];
        SCOPED_TRACE(static_cast<int>(role));
        // A swatch's double-click asks as its button does.
        dialogs_.colorAnswers = {chosen[i]};
        // Even steps double-click the middle of the 50 by 25 swatch and odd steps click the
        // button: Background, Label and Window by swatch, Text and Highlight by button.
        if (i % 2 == 0) DoubleClick(window->Swatch(role), QPoint(25, 12));
        else Click(window->ChangeButton(role));
        // The queue being empty again shows the picker consumed the one queued answer.
        EXPECT_TRUE(dialogs_.colorAnswers.empty());
        EXPECT_EQ(AppColors[role], TvColorRef(chosen[i]));
        EXPECT_EQ(tvRegistry::GetColor(role), TvColorRef(chosen[i]));
        // Focus ends on the role's button even when its swatch was double-clicked.
        EXPECT_EQ(window->focusWidget(), window->ChangeButton(role));
        ExpectShowsAppColors(*window);
    }
    EXPECT_EQ(dialogs_.OfKind(Question::Color).size(), 5u);

    std::string before = RegistryText();
    AppColorTable shown = AppColors;
    DoubleClick(window->stTextColor, QPoint(25, 12)); // no answer: cancelled
    // A cancelled pick still counts as a colour question, but writes no settings and changes no
    // colour.
    EXPECT_EQ(dialogs_.OfKind(Question::Color).size(), 6u);
    EXPECT_EQ(RegistryText(), before);
    for (ColorRole role : kRoles) EXPECT_EQ(AppColors[role], shown[role]);
    EXPECT_EQ(window->focusWidget(), window->btnChangeTextColor);
}

TEST_F(ColorsWindow, RestoreDefaultsStoresTheDefaults) {
    TfrmColors* window = Show();
    Click(window->btnRestoreDefaults);
    // Stored defaults by index, compared as raw values rather than as colours.
    const int32_t defaults[kColorRoleCount] = {16767895, 0, 0, 255, 16777215};
    for (int32_t i = 0; i < kColorRoleCount; ++i) {
        EXPECT_EQ(AppColors.values[i], defaults[i]);
        EXPECT_EQ(tvRegistry::GetColor(i), defaults[i]);
    }
    ExpectShowsAppColors(*window);
    // With the highlight default drawn, the brand names come out plain red.
    EXPECT_EQ(BrandNameColor(*window), QColor(Qt::red));
    EXPECT_EQ(window->focusWidget(), window->btnRestoreDefaults);
    EXPECT_TRUE(dialogs_.log.empty());
}

TEST_F(ColorsWindow, DesktopSettingsLastForThisRunOnly) {
    TfrmColors* window = Show();
    std::string before = RegistryText();
    Click(window->btnUseDesktopSettings);

    // Nothing is written, which is why a new start below gets kStored back.
    EXPECT_EQ(RegistryText(), before);
    QPalette desktop = QApplication::palette();
    EXPECT_EQ(TvColor(AppColors[ColorRole::Background]), desktop.color(QPalette::Window));
    EXPECT_EQ(TvColor(AppColors[ColorRole::Window]), desktop.color(QPalette::Base));
    EXPECT_EQ(TvColor(AppColors[ColorRole::Text]), desktop.color(QPalette::Text));
    // Label and text both take the palette's text colour, while highlight keeps the same raw value
    // its default has.
    EXPECT_EQ(TvColor(AppColors[ColorRole::Label]), desktop.color(QPalette::Text));
    EXPECT_EQ(AppColors[ColorRole::Highlight], 255);
    ExpectShowsAppColors(*window);
    EXPECT_EQ(window->focusWidget(), window->btnUseDesktopSettings);

    // A new start reads the stored colours again.
    StoreDefaultSettings(false);
    // Making a new main window reads the colours from the settings again, which still hold
    // kStored.
    delete window;
    frmMain = new TfrmMain();
    for (int32_t i = 0; i < kColorRoleCount; ++i) EXPECT_EQ(AppColors.values[i], kStored[i]);
}

TEST_F(ColorsWindow, ASettingsFailureIsReportedWithTheChangeInTheCallPath) {
    TfrmColors* window = Show();
    // Settings that can no longer be read or replaced.
    std::string store = configDir_ + "/tarvio/registry.reg";
    // The settings file is replaced by a directory with a child, so it can no longer be read as a
    // file or overwritten.
    std::filesystem::remove(store);
    std::filesystem::create_directories(store + "/x");

    dialogs_.colorAnswers = {QColor(1, 2, 3)};
    DoubleClick(window->stTextColor, QPoint(25, 12));
    Click(window->btnRestoreDefaults);
    std::vector<Question> reports = dialogs_.Reports();
    // One report per failing action, each naming its handler at the end of the call path; the
    // window stays open after both.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].callpath.endsWith("OnChangeTextColor() of TfrmColors"))
        << reports[0].callpath.toStdString();
    EXPECT_TRUE(reports[1].callpath.endsWith("OnRestoreDefaults() of TfrmColors"))
        << reports[1].callpath.toStdString();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ColorsWindow, SettingsThatCannotBeSetUpStillLetTheWindowBeMade) {
    // Made at start after the main window has reported this; the program must run on.
    std::filesystem::remove_all(configDir_ + "/tarvio");
    // A plain file stands where the settings directory should be.
    kxtest::WriteFile(configDir_ + "/tarvio", "not a directory");
    TfrmColors* window = Show();
    ExpectShowsAppColors(*window);
    // Making and showing the window reports nothing; the failure only surfaces at the first write.
    EXPECT_TRUE(dialogs_.Reports().empty());

    dialogs_.colorAnswers = {QColor(1, 2, 3)};
    Click(window->btnChangeWindowColor);
    std::vector<Question> reports = dialogs_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].text.startsWith("Could not create the settings directory"))
        << reports[0].text.toStdString();
    EXPECT_TRUE(reports[0].callpath.endsWith("OnChangeWindowColor() of TfrmColors"))
        << reports[0].callpath.toStdString();
}

// Each change shows in the main window while the colour window is still open.
TEST_F(ColorsWindow, MainWindowOpensItCentredAndTakesEachChangeAtOnce) {
    // Main window placed at 100,80 so the colour window's centred position can be checked against
    // it.
    StoreDefaultSettings(false);
    frmMain = new TfrmMain();
    frmMain->move(100, 80);
    frmMain->show();
    frmColors = new TfrmColors();
    QPoint placed;
    // Both read live palettes, so each expectation below sees the state right after the step
    // before it.
    auto ground = [] { return frmMain->GetClientArea()->palette().color(QPalette::Window); };
    auto box = [] { return frmMain->edtDrugSearch->palette().color(QPalette::Base); };
    // Consumed in order by the two double-clicks: the first goes to the window colour, the second
    // to the background.
    dialogs_.colorAnswers = {QColor(0x65, 0x43, 0x21), QColor(0x12, 0x34, 0x56)};
    dialogs_.modalAnswers.push_back([&](QDialog& dialog) {
        auto& colors = static_cast<TfrmColors&>(dialog);
        // Shown inside the answer so its placed position can be read.
        dialog.show();
        placed = dialog.geometry().topLeft();
        Click(colors.btnRestoreDefaults);
        EXPECT_EQ(ground(), TvColor(tvRegistry::DefaultColors[0]));
        DoubleClick(colors.stWindowColor, QPoint(25, 12));
        EXPECT_EQ(box(), QColor(0x65, 0x43, 0x21));
        Click(colors.btnUseDesktopSettings);
        EXPECT_EQ(ground(), QApplication::palette().color(QPalette::Window));
        DoubleClick(colors.stBackgroundColor, QPoint(25, 12));
        EXPECT_EQ(ground(), QColor(0x12, 0x34, 0x56));
        Click(colors.btnClose);
        return dialog.result();
    });
    frmMain->mitFilePreferencesChangeColors->trigger();

    std::vector<Question> modals = dialogs_.OfKind(Question::Modal);
    ASSERT_EQ(modals.size(), 1u);
    EXPECT_EQ(modals[0].dialog, "frmColors");
    EXPECT_EQ(modals[0].caption, "Change Color Settings");
    QRect main = frmMain->geometry();
    // Centred with integer halves of its size, 246 and 220 off the main window's centre.
    EXPECT_EQ(placed, QPoint(main.x() + main.width() / 2 - 493 / 2,
                             main.y() + main.height() / 2 - 441 / 2));
    EXPECT_FALSE(frmColors->isVisible());
    // The chosen 0x12, 0x34, 0x56 is stored as 0x563412, red in the lowest byte and blue in the
    // highest of the three.
    EXPECT_EQ(tvRegistry::GetColor(ColorRole::Background), 0x563412);
    EXPECT_EQ(frmMain->GetClientArea()->palette().color(QPalette::Window),
              QColor(0x12, 0x34, 0x56));
}

} // namespace
} // namespace tvformstest
