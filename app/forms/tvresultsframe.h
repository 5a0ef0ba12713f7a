// The frame both results windows are built on: the sentence that repeats the search and counts
// the matches, the tool bar that pages through them with its drop-down list, the File and Help
// menus, the pop-up menu of the boxes, the Back button, and the pager behind them. Each window
// adds the boxes that show its kind of record.
#pragma once

#include <QFont>
#include <QMainWindow>

#include <cstdint>

#include "kxexception.h"
#include "kxstring.h"
#include "tvresultpager.h"

class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QShowEvent;
class QTextEdit;
class QToolButton;

// What tells the windows apart in the parts they share.
struct TvResultsLook {
    const char* sClass;      // in call paths
    const char* sObjectName; // of the window
    const char* sTitle;
    // The sentence, in this family at 13 px: captions before set-up, the searched text's label,
    // the left edges (your search, searched, found, number, results) and the room before the
    // number.
    const char* sSentenceFont;
    const char* sYourSearch;
    const char* sSearchedName;
    const char* sSearched;
    const char* sFound;
    int aSentenceLeft[5];
    int iNumberGap;
    // The tool bar: first, previous, next, last; the list and the label before it.
    const char* aButtonNames[4];
    const char* sListName;
    QFont listFont;
    QFont currentRecordFont;
    int iPanelWidth;
    // Call path labels of first, previous, next, last, the list's change and the keys; and of
    // the toolkit handlers above them (the four buttons, the list, showing), null for none.
    const char* aMoveLabels[6];
    const char* aHandlerLabels[6];
};

class TvResultsFrame : public QMainWindow {
    Q_OBJECT

public:
    // Position in the matches of the record shown.
    int16_t GetCurrentIndex() const { return m_pager.GetCurrentIndex(); }
    // The hidden print buffer.
    QTextEdit* GetPrintBuffer() const { return rdtPrint; }

protected:
    // Builds the shared controls in the window's client area; the window is top-level.
    explicit TvResultsFrame(const TvResultsLook& look);

    // Fills the window with the match at the current index. It reports its own failure through
    // Report, and ends by calling UpdateNavigation.
    virtual void LoadRecord() = 0;
    // The window was shown by the program (not restored by the desktop).
    virtual void FormShow() = 0;
    virtual void PrintCurrentRecord() = 0;
    virtual void popMenuSelectAllClick() = 0;
    virtual void popMenuCopyClick() = 0;

    // Stands the pager on the first of lCount matches and, when there is one, shows it.
    void ShowFirst(int32_t lCount);
    // The window shows (some of) the record at the current index, even if loading it fails
    // later: the pager stays on it.
    void RecordShown() { m_pager.Shown(); }
    // The list's selection, its focus and the tool buttons, after the current index.
    void UpdateNavigation();
    // The search text and the number of matches into the sentence, laid out from the searched
    // text on; LayOutSentence lays it out again after a caption changed.
    void ShowSentence(const KxString& sSearched, int32_t lCount);
    void LayOutSentence();
    // Background, list and the frame's labels in the colours of the colour roles.
    void SetFrameColors();
    // Esc, Page Down and Page Up of this control act on the window.
    void FollowKeys(QWidget* pControl);
    // Shows a failure in the error report dialog. A failure while a record is being loaded
    // leaves the pager on the record shown before.
    void Report(const KxException& exception);
    void Report(KxException& exception, const char* sLabel);

    const TvResultsLook& Look() const { return m_look; }
    const TvResultPager& Pager() const { return m_pager; }

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    QWidget* m_client = nullptr;
    QLabel* lblYourSearch = nullptr;
    QLabel* lblSearched = nullptr;
    QLabel* lblFound = nullptr;
    QLabel* lblNumResults = nullptr;
    QLabel* lblResults = nullptr;
    QFrame* ToolBar1 = nullptr;
    QToolButton* tbnFirst = nullptr;
    QToolButton* tbnPrevious = nullptr;
    QToolButton* tbnNext = nullptr;
    QToolButton* tbnLast = nullptr;
    QLabel* lblCurrentRecord = nullptr;
    QComboBox* ddlMatches = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnNewSearch = nullptr;
    QTextEdit* rdtPrint = nullptr;
    QMenu* popMenu = nullptr;
    QAction* popMenuSelectAll = nullptr;
    QAction* popMenuCopy = nullptr;
    QMenu* mitFile = nullptr;
    QAction* mitFilePrint = nullptr;

private:
    enum Move { kFirst, kPrevious, kNext, kLast, kChoice, kKeys };

    void BuildSentence();
    void BuildToolBar();
    void BuildMenus();
    // A move of the pager, then the record it leads to.
    void Step(bool bMoved);
    void OnMove(Move move, int iIndex);
    void MoveHandler(Move move, int iIndex);
    // True when the key was taken.
    bool OnKeyDown(int iKey);
    bool KeyHandler(int iKey);
    void OnEmailClick();

    TvResultsLook m_look;
    TvResultPager m_pager;
    QObject* m_keys = nullptr;
};
