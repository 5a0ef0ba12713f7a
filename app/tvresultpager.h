// Where a results window stands in its list of matches: the match it shows, the moves its tool
// bar, list and page keys may make, and where it stays when a record cannot be shown.
#pragma once

#include <cstdint>

class TvResultPager {
public:
    // A list of lCount matches, standing on the first, which is yet to be shown.
    void Reset(int32_t lCount);

    int16_t GetCurrentIndex() const { return m_current; }
    int32_t GetCount() const { return m_count; }
    // The match the window shows, or -1 while it shows none.
    int16_t GetShownIndex() const { return m_shown; }

    // Whether first and previous, and next and last, lead anywhere.
    bool CanGoBack() const { return m_current > 0; }
    bool CanGoForward() const { return m_current < LastIndex(); }

    // Each move makes its target current, to be shown, and answers true; a move that leads
    // nowhere answers false and changes nothing. Going to the current match again is a move:
    // a user's pick shows the record afresh.
    bool First();
    bool Previous();
    bool Next();
    bool Last();
    bool GoTo(int32_t lIndex);

    // The window now shows the current match.
    void Shown();
    // The current match could not be shown: the window still shows the one it showed, and the
    // pager stands on it again, so that what the window says is what it shows. While nothing
    // has been shown yet, it stays on the match that failed, so that the moves lead on from it.
    // Either call ends the move; a second, or one without a move, changes nothing.
    void ShowFailed();

private:
    int16_t LastIndex() const;
    bool MoveTo(int16_t wIndex);

    int32_t m_count = 0;
    int16_t m_current = 0;
    int16_t m_shown = -1;
    bool m_moving = false;
};
