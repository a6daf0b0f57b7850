// The overview of a group as a walk down it meets it: the ranges asked for, what the walk
// learns from their entries, and the lines of OVER, HDR and LIST OVERVIEW.FMT.

#include "brimlet/nntpoverview.h"

#include <gtest/gtest.h>

namespace brimlet {
namespace {

// Builds entries from last downwards, highest number first, and stops below first; step must be
// positive or the loop would not end. The date is the number as text, so a test can tell from it
// which entry it got.
std::vector<OverviewEntry> Entries(std::int32_t first, std::int32_t last, std::int32_t step) {
    std::vector<OverviewEntry> entries;
    for (std::int32_t n = last; n >= first; n -= step) {
        OverviewEntry& entry = entries.emplace_back();
        entry.number = n;
        entry.date = std::to_string(n);
    }
    return entries;
}

TEST(OverviewTest, RangesCoverTheGroupFromTheTopWithoutGapsOrOverlaps) {
    Overview overview(1, 5000, 5000, 5000);
    // The number the next range must end at. Each range has to start right below the one before,
    // which rules out both gaps and overlaps.
    std::int64_t next = 5000;
    while (const auto range = overview.NextRange()) {
        EXPECT_EQ(range->second, next);
        EXPECT_LE(range->first, range->second);
        EXPECT_LE(range->second - range->first + 1, Overview::kEntriesPerRange);
        overview.Arrived(range->first, range->second, Entries(range->first, range->second, 1));
        next = range->first - 1;
    }
    // The last range starts at 1, so next ends at 0 exactly when the walk has reached the bottom
    // of the group.
    EXPECT_EQ(next, 0);
}

TEST(OverviewTest, RangesGrowStepByStepAfterAHole) {
    // 10,000 numbers said to hold 10,000 articles; the top 1,000 numbers are a hole.
    Overview overview(1, 10000, 10000, 10000);
    auto range = overview.NextRange();
    ASSERT_TRUE(range);
    const std::int64_t first = range->second - range->first + 1;
    overview.Arrived(range->first, range->second, {});
    range = overview.NextRange();
    ASSERT_TRUE(range);
    // An empty answer may widen the next range, but at most eightfold: after a first range of 100
    // numbers the second may span 800, not the whole rest.
    EXPECT_LE(range->second - range->first + 1, 8 * first);
}

TEST(OverviewTest, TheWalkLearnsTheHighestEntryNotAboveItsNumber) {
    Overview overview(1, 100, 10, 100);
    // Nothing has arrived yet, so the answer is that more is needed, not that there is no entry.
    EXPECT_EQ(overview.AtMost(100), Overview::Answer::NeedMore);
    const auto range = overview.NextRange();
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, std::make_pair(1, 100));
    overview.Arrived(1, 100, Entries(5, 95, 10));  // 95, 85, ..., 5
    ASSERT_EQ(overview.AtMost(100), Overview::Answer::Found);
    EXPECT_EQ(overview.Front().number, 95);
    // 95 lies above 94 and is passed over, which leaves 85 as the highest entry that fits.
    ASSERT_EQ(overview.AtMost(94), Overview::Answer::Found);
    EXPECT_EQ(overview.Front().number, 85);
    EXPECT_EQ(overview.Front().date, "85");
    // The lowest entry is 5. As the range down to 1 has arrived, the answer is final: None and not
    // NeedMore.
    EXPECT_EQ(overview.AtMost(4), Overview::Answer::None);
}

TEST(OverviewTest, ReadsTheDateWhereTheFormatPutsIt) {
    const OverviewFormat standard = ParseOverviewFormat(
        {"Subject:", "From:", "Date:", "Message-ID:", "References:", ":bytes", ":lines"});
    // Field 0 of a line is the article number, so the third name in the list is field 3.
    EXPECT_EQ(standard.dateField, 3u);
    EXPECT_TRUE(standard.dateListed);
    EXPECT_FALSE(ParseOverviewFormat({"Subject:", "From:"}).dateListed);
    const OverviewFormat full = ParseOverviewFormat({"Subject:", "Date:full"});
    EXPECT_EQ(full.dateField, 2u);
    EXPECT_TRUE(full.full);

    auto over = ParseOverviewLine("17\tS\tF\tMon, 7 Dec 2026 12:00:00 +0000\t<m>\t\t99\t3",
                                  OverviewCommand::Over, standard);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->number, 17);
    EXPECT_EQ(over->date, "Mon, 7 Dec 2026 12:00:00 +0000");
    // In the full format the field repeats the header name, which must be cut off: "Date: Tue, 8
    // Dec 2026" gives "Tue, 8 Dec 2026".
    over = ParseOverviewLine("18\tS\tDate: Tue, 8 Dec 2026", OverviewCommand::Xover, full);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->date, "Tue, 8 Dec 2026");
    // An HDR line has a space after the number where OVER has a tab, and the rest of the line is
    // the date, spaces included.
    const auto hdr = ParseOverviewLine("19 Wed, 9 Dec 2026", OverviewCommand::HdrDate, {});
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->date, "Wed, 9 Dec 2026");
    const auto numbers = ParseOverviewLine("20", OverviewCommand::ListGroup, {});
    ASSERT_TRUE(numbers);
    // A line with only a number is valid but carries no date, and dated tells this to the caller.
    EXPECT_FALSE(numbers->dated);
    // A line that does not start with a number gives no entry, nor does number 0.
    EXPECT_FALSE(ParseOverviewLine("x\tS", OverviewCommand::Over, standard));
    EXPECT_FALSE(ParseOverviewLine("0 date", OverviewCommand::HdrDate, {}));
}

}  // namespace
}  // namespace brimlet
