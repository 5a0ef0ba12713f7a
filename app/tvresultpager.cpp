#include "tvresultpager.h"

#include <algorithm>

void TvResultPager::Reset(int32_t lCount) {
    m_count = std::max<int32_t>(lCount, 0);
    m_current = 0;
    m_shown = -1;
    m_moving = m_count > 0;
}

// Positions are 16-bit: a longer list is paged through its first 32767 matches.
int16_t TvResultPager::LastIndex() const {
    return static_cast<int16_t>(std::min<int32_t>(m_count, INT16_MAX) - 1);
}

bool TvResultPager::MoveTo(int16_t wIndex) {
    m_current = wIndex;
    m_moving = true;
    return true;
}

bool TvResultPager::First() {
    return CanGoBack() && MoveTo(0);
}

bool TvResultPager::Previous() {
    return CanGoBack() && MoveTo(static_cast<int16_t>(m_current - 1));
}

bool TvResultPager::Next() {
    return CanGoForward() && MoveTo(static_cast<int16_t>(m_current + 1));
}

bool TvResultPager::Last() {
    return CanGoForward() && MoveTo(LastIndex());
}

bool TvResultPager::GoTo(int32_t lIndex) {
    return lIndex >= 0 && lIndex <= LastIndex() && MoveTo(static_cast<int16_t>(lIndex));
}

void TvResultPager::Shown() {
    if (m_moving) m_shown = m_current;
    m_moving = false;
}

void TvResultPager::ShowFailed() {
    if (m_moving && m_shown >= 0) m_current = m_shown;
    m_moving = false;
}
