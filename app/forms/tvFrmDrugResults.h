// The drug results window: runs one drug search while it is built and shows the matches one
// record at a time, with the search text or the matched words marked in the highlight colour.
#pragma once

#include <QPointer>
#include <QTextCharFormat>

#include <cstdint>
#include <memory>

#include "kxstring.h"
#include "tvdrugrecord.h"
#include "tvdrugsearch.h"
#include "tvresultsframe.h"

class QLabel;
class QTextEdit;
class TfrmRegimen;

class TfrmDrug : public TvResultsFrame {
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
    bool IsCalledFromRegimen() const { return m_calledFromRegimen; }
    // The regimens of the drug last opened from this window, or null.
    TfrmRegimen* GetRegimenWindow() const;

    // The field boxes by copy-target number, which is their TvDrugBox.
    static constexpr int kBoxCount = kDrugBoxCount;
    QTextEdit* GetFieldBox(int iCopyTarget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // The box and its label, which the box table names.
    QTextEdit* MakeFieldBox(TvDrugBox which, const char* sName, int iLabelLeft, int iLabelTop,
                            int iLeft, int iTop, int iWidth, int iHeight);

    void SetColors();
    void FormShow() override;
    void SetUp();
    void SetUpDrugMatchesBox();
    void LoadRecord() override;
    void MarkMatches();
    void ChangeText(QTextEdit* pBox);
    void RestoreFieldsFont();
    void ShowFromTheTop();
    void SetBoxText(QTextEdit* pBox, const KxString& sText);
    QTextEdit* BoxOfField(int16_t wField) const;
    void ShowBoxes(const TvDrugRecord& record);

    void FieldBoxContextMenu(QTextEdit* pBox, const QPoint& position);
    void popMenuCopyClick() override;
    void popMenuSelectAllClick() override;
    void PrintCurrentRecord() override;
    // The regimens whose drug list names the drug shown, in a regimen window over this one.
    void mitFileRegimensClick();

    std::unique_ptr<TvDrugSearch> m_search;
    // Owned; guarded, since whoever ends the program may delete every top-level window.
    QPointer<TfrmRegimen> m_regimens;
    bool m_calledFromRegimen;
    int16_t m_copyTarget = 0;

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
    QTextEdit* edtHighlightColor = nullptr;
    QTextEdit* edtRestoreFonts = nullptr;
};
