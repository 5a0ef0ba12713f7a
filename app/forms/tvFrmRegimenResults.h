// The regimen results window: shows the regimens a search found one at a time, each drug of the
// regimen on a row with how it is to be coded, and opens a drug search when a drug is clicked.
#pragma once

#include <QPointer>
#include <cstdint>

#include "kxstring.h"
#include "kxvector.h"
#include "tvregimensearch.h"
#include "tvresultsframe.h"

class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QScrollArea;
class QTextEdit;
class TfrmDrug;

class TfrmRegimen : public TvResultsFrame {
    Q_OBJECT

public:
    using MatchedRecord = TvRegimenMatch;

    // Runs the search and shows the window when it found anything. The owner is handed on to
    // the drug windows opened from here; the window itself is top-level.
    TfrmRegimen(QWidget* pOwner, KxString sSearchText);
    // Shows the regimens of a drug, found beforehand, under the sentence
    // `Regimens with "GENERIC": N`; shown when there are any.
    TfrmRegimen(QWidget* pOwner, KxString sGenericName, KxVector<TvRegimenMatch> regimens);
    ~TfrmRegimen() override;

    bool NoMatches() const;

    const KxVector<MatchedRecord>& GetMatches() const { return m_search.GetMatches(); }
    // The drug window last opened from this window, or null.
    TfrmDrug* GetDrugWindow() const;
    const KxVector<QLineEdit*>& GetDrugBoxes() const { return DrugBoxes; }
    const KxVector<QTextEdit*>& GetCodeBoxes() const { return CodeBoxes; }
    QScrollArea* GetScrollBox() const { return sbxRegimen; }
    // What printing reads besides the rows (the print buffer is the frame's).
    QComboBox* GetMatchesBox() const { return ddlMatches; }
    QLabel* GetNote2() const { return lblNote2; }
    QLabel* GetNote() const { return lblNote; }

    // The steps of showing a regimen; each reports or passes on its failures itself.
    void Setup();
    void SetupRegimenMatchBox();
    void LoadRecord() override;
    void SetupRegimenScrollBox(int16_t wRows);
    void RefreshRegimenScrollBox();
    void SetColors();
    void OnDrugEditBoxClick(QLineEdit* pBox);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void FormShow() override;
    void EditBoxMouseUp(QWidget* pBox, QMouseEvent* event);
    void RestackLabels();
    int ScrollBoxMaxHeight() const;
    void PrintCurrentRecord() override;
    void popMenuCopyClick() override;
    void popMenuSelectAllClick() override;

    // The window the drug windows are opened for (not a Qt parent).
    QWidget* m_owner;
    TvRegimenSearch m_search;
    // The regimens of a drug rather than the matches of a search.
    bool m_ofDrug = false;

    KxVector<QLineEdit*> DrugBoxes;
    KxVector<QTextEdit*> CodeBoxes;
    // Owned; guarded, since whoever ends the program may delete every top-level window.
    QPointer<TfrmDrug> DrugWindow;
    QWidget* CopyBox = nullptr;
    KxString CopyBoxText;

    QLabel* lblRegimenConsists = nullptr;
    QLabel* lblCodeAs = nullptr;
    QScrollArea* sbxRegimen = nullptr;
    QWidget* m_rows = nullptr;
    QLabel* lblMoreInfo = nullptr;
    QLabel* lblNote2 = nullptr;
    QLabel* lblNote = nullptr;
    QLineEdit* edtCopy = nullptr;
};
