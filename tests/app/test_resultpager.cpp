#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tvresultpager.h"

namespace {

// Plays a script on a pager of lCount matches: "next", "prev", "first", "last" and "goto N" are
// moves that must be made ("!next": must be refused); "ok" and "fail" say how showing went.
// The window's set-up is the same: Reset, then showing the first match.
void Play(TvResultPager& pager, int32_t lCount, const std::string& script) {
    pager.Reset(lCount);
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        bool refused = word[0] == '!';
        if (refused) word.erase(0, 1);
        if (word == "ok") {
            pager.Shown();
            continue;
        }
        if (word == "fail") {
            pager.ShowFailed();
            continue;
        }
        bool moved = false;
        if (word == "next")
            moved = pager.Next();
        else if (word == "prev")
            moved = pager.Previous();
        else if (word == "first")
            moved = pager.First();
        else if (word == "last")
            moved = pager.Last();
        else if (word == "goto") {
            int32_t index = 0;
            words >> index;
            moved = pager.GoTo(index);
        } else
            FAIL() << "unknown step " << word;
        EXPECT_EQ(moved, !refused) << word;
    }
}

TEST(ResultPager, MovesStayInTheListAndSayWhereTheyLead) {
    const struct {
        int32_t count;
        const char* script;
        int16_t current, shown;
        bool back, forward;
    } cases[] = {
        {0, "", 0, -1, false, false},
        {0, "!next !last !prev !first !goto 0", 0, -1, false, false},
        {1, "ok !next !last !prev !first", 0, 0, false, false},
        {1, "ok goto 0 ok", 0, 0, false, false},
        {3, "ok", 0, 0, false, true},
        {3, "ok next ok", 1, 1, true, true},
        {3, "ok last ok !next !last", 2, 2, true, false},
        {3, "ok last ok prev ok prev ok !prev", 0, 0, false, true},
        {3, "ok last ok first ok", 0, 0, false, true},
        {3, "ok goto 2 ok !goto 3 !goto -1", 2, 2, true, false},
        // The same match picked again is shown afresh.
        {3, "ok goto 1 ok goto 1", 1, 1, true, true},
        // Positions are 16-bit: the list is paged through its first 32767 matches.
        {40000, "ok last ok !next", 32766, 32766, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + ": " + c.script);
        TvResultPager pager;
        Play(pager, c.count, c.script);
        EXPECT_EQ(pager.GetCount(), c.count);
        EXPECT_EQ(pager.GetCurrentIndex(), c.current);
        EXPECT_EQ(pager.GetShownIndex(), c.shown);
        EXPECT_EQ(pager.CanGoBack(), c.back);
        EXPECT_EQ(pager.CanGoForward(), c.forward);
    }
}

// A window never says it stands on one record while it shows another.
TEST(ResultPager, ARecordThatCannotBeShownLeavesThePagerOnTheOneShown) {
    const struct {
        const char* script;
        int16_t current, shown;
        bool back, forward;
    } cases[] = {
        {"ok next fail", 0, 0, false, true},
        {"ok last fail", 0, 0, false, true},
        {"ok next ok last fail", 1, 1, true, true},
        {"ok goto 3 fail", 0, 0, false, true},
        // Only the move under way goes back; a later success stands.
        {"ok next fail next ok", 1, 1, true, true},
        {"ok next ok fail", 1, 1, true, true},
        {"ok next fail fail", 0, 0, false, true},
        // Nothing shown yet: the pager stays where it failed, and the moves lead on from it.
        {"fail", 0, -1, false, true},
        {"fail next ok", 1, 1, true, true},
        {"fail last fail", 3, -1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        TvResultPager pager;
        Play(pager, 4, c.script);
        EXPECT_EQ(pager.GetCurrentIndex(), c.current);
        EXPECT_EQ(pager.GetShownIndex(), c.shown);
        EXPECT_EQ(pager.CanGoBack(), c.back);
        EXPECT_EQ(pager.CanGoForward(), c.forward);
    }
}

} // namespace
