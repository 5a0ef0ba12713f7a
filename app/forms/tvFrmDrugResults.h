// The drug results window: runs one drug search while it is built and shows the matches one
// record at a time, with the search text or the matched words marked in the highlight colour.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTextCharFormat>

#include <cstdint>
#include <memory>

#include "kxstring.h"
#include "tvdrugrecord.h"
#include "tvdrugsearch.h"

class QAction;
class QComboBox;
class QFrame;
class QIcon;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;
class TfrmRegimen;

// The images of the results windows' tool buttons: 0 first, 1 previous, 2 next, 3 last.
QIcon TvNavigationIcon(int iImage);
// The drop-down list of matches of the results windows in the Window and Text colours.
void TvColorMatchesList(QComboBox& list);

class TfrmDrug : public QMainWindow {
    Q_OBJECT

public:
    using MatchedRecords = TvDrugMatch;

    // Runs the whole search; the window is shown when it found something or when a regimen
    // window asked for it. pOwner is not made the Qt parent: the application owns the window.
    TfrmDrug(QWidget* pOwner, bool bCalledFromRegimen, KxString sSearchText);
    ~TfrmDrug() override;

    bool NoMatches() const;

    const KxString& GetSearchText() const;
    const KxVector<MatchedRecords>& GetMatches() const;
    // Position in the matches of the record shown.
    int16_t GetCurrentIndex() const { return m_currentIndex; }
    bool IsCalledFromRegimen() const { return m_calledFromRegimen; }
    // The regimens of the drug last opened from this window, or null.
    TfrmRegimen* GetRegimenWindow() const;

    // The field boxes by copy-target number, which is their TvDrugBox.
    static constexpr int kBoxCount = kDrugBoxCount;
    QTextEdit* GetFieldBox(int iCopyTarget) const;
    // The hidden print buffer.
    QTextEdit* GetPrintBuffer() const { return rdtPrint; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    QTextEdit* MakeFieldBox(const char* sName, const char* sLabel, int iLabelLeft, int iLabelTop,
                            int iLeft, int iTop, int iWidth, int iHeight);

    void SetColors();
    void SetUp();
    void SetUpDrugMatchesBox();
    void LoadRecord();
    void MarkMatches();
    void ChangeText(QTextEdit* pBox);
    void RestoreFieldsFont();
    void ShowFromTheTop();
    void SetBoxText(QTextEdit* pBox, const KxString& sText);
    void UpdateNavigation();
    QTextEdit* BoxOfField(int16_t wField) const;
    void ShowBoxes(const TvDrugRecord& record);

    void OnFirstClick();
    void OnPreviousClick();
    void OnNextClick();
    void OnLastClick();
    void OnDrugMatchesChange(int iIndex);
    // True when the key was taken.
    bool OnKeyDown(int iKey);
    void OnEmailClick();

    void tbnFirstRecordClick();
    void tbnPreviousRecordClick();
    void tbnNextRecordClick();
    void tbnLastRecordClick();
    void ddlDrugMatchesChange(int iIndex);
    bool KeyDownCall(int iKey);
    void FieldBoxContextMenu(QTextEdit* pBox, const QPoint& position);
    void popMenuCopyClick();
    void popMenuSelectAllClick();
    void mitFilePrintClick();
    // The regimens whose drug list names the drug shown, in a regimen window over this one.
    void mitFileRegimensClick();
    void mitHelpEmailClick();
    void mitHelpHelpClick();
    void mitHelpCitationClick();
    void mitHelpAboutClick();
    void btnNewSearchClick();

    void Report(const KxException& exception);

    std::unique_ptr<TvDrugSearch> m_search;
    // Owned; guarded, since whoever ends the program may delete every top-level window.
    QPointer<TfrmRegimen> m_regimens;
    bool m_calledFromRegimen;
    int16_t m_currentIndex = 0;
    int16_t m_copyTarget = 0;

    QWidget* m_client = nullptr;
    QLabel* lblYourSearch = nullptr;
    QLabel* lblDrugSearched = nullptr;
    QLabel* lblFound = nullptr;
    QLabel* lblNumResults = nullptr;
    QLabel* lblResults = nullptr;
    QFrame* ToolBar1 = nullptr;
    QToolButton* tbnFirstRecord = nullptr;
    QToolButton* tbnPreviousRecord = nullptr;
    QToolButton* tbnNextRecord = nullptr;
    QToolButton* tbnLastRecord = nullptr;
    QLabel* lblCurrentRecord = nullptr;
    QComboBox* ddlDrugMatches = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* m_fieldLabels[kBoxCount] = {};
    QTextEdit* edtGenericName = nullptr;
    QTextEdit* edtBrandNames = nullptr;
    QTextEdit* edtCategory = nullptr;
    QTextEdit* edtSubcategory = nullptr;
    QTextEdit* edtAbbreviations = nullptr;
    QTextEdit* edtNSCNumber = nullptr;
    QTextEdit* edtPrimarySites = nullptr;
    QTextEdit* edtChemicalName = nullptr;
    QTextEdit* edtRemarks = nullptr;
    QTextEdit* m_boxes[kBoxCount] = {};
    QPushButton* btnNewSearch = nullptr;
    QTextEdit* edtHighlightColor = nullptr;
    QTextEdit* edtRestoreFonts = nullptr;
    QTextEdit* rdtPrint = nullptr;
    QMenu* popMenu = nullptr;
    QAction* popMenuSelectAll = nullptr;
    QAction* popMenuCopy = nullptr;
};
