// The value a listed score line shows in its own text, in both score-file dialects.

#include <gtest/gtest.h>

#include "analysis/linevalue.h"

namespace {

using analysis::LineValue;
using Kind = LineValue::Kind;

struct ValueCase {
    const char* text;
    Kind kind;
    std::int64_t points;
};

class LineValues : public testing::TestWithParam<ValueCase> {};

TEST_P(LineValues, ReadsTheValueOrSaysItIsUnknown) {
    const LineValue value = analysis::ReadLineValue(GetParam().text);
    EXPECT_EQ(value.kind, GetParam().kind) << GetParam().text;
    EXPECT_EQ(value.points, GetParam().points) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, LineValues,
    testing::Values(
        // The project's own syntax (docs/scorefile.md): +N, -N, N, =N, =-N, then a blank.
        ValueCase{"+50   Subject= \"KDE\"", Kind::Adds, 50},
        ValueCase{"-9999 From: \"spam@\"", Kind::Adds, -9999},
        ValueCase{"7\tLines > 3", Kind::Adds, 7},
        ValueCase{"=9999 References: \"<a@b>\"", Kind::Sets, 9999},
        ValueCase{"=-5 Lines = 0", Kind::Sets, -5}, ValueCase{"+0007 Age < 2", Kind::Adds, 7},
        ValueCase{"  +3 Lines > 1", Kind::Adds, 3},
        ValueCase{"-2147483648 Lines > 1", Kind::Adds, -2147483648LL},
        ValueCase{"+2147483648 Lines > 1", Kind::Unknown, 0},
        ValueCase{"+5x Lines > 1", Kind::Unknown, 0}, ValueCase{"+ 5 Lines > 1", Kind::Unknown, 0},
        ValueCase{"Subject: \"x\"", Kind::Unknown, 0}, ValueCase{"", Kind::Unknown, 0},
        ValueCase{"=", Kind::Unknown, 0},
        // slrn (notes on its score format): Score: N (AND), Score:: N (OR), Score: =N, a
        // name after % or #, the keyword in any letter case.
        ValueCase{"Score: 10", Kind::Adds, 10}, ValueCase{"Score:: -20", Kind::Adds, -20},
        ValueCase{"Score: =9999", Kind::Sets, 9999}, ValueCase{"Score: = -5", Kind::Sets, -5},
        ValueCase{"Score: =9", Kind::Sets, 9}, ValueCase{"SCORE: +5", Kind::Adds, 5},
        ValueCase{"score: 5 % Name", Kind::Adds, 5}, ValueCase{"Score:: 3#Name", Kind::Adds, 3},
        ValueCase{"Score: viel", Kind::Unknown, 0}, ValueCase{"Score:", Kind::Unknown, 0},
        // Pan (notes on its reading): Score::: N (AND), also as a stop.
        ValueCase{"Score::: 12", Kind::Adds, 12}, ValueCase{"Score::: =-9999", Kind::Sets, -9999},
        ValueCase{"Score:::: 1", Kind::Unknown, 0},
        // Section lines of both dialects score nothing themselves.
        ValueCase{"[de.comp.*,!de.comp.misc]", Kind::Section, 0},
        ValueCase{"[~misc.*]", Kind::Section, 0}));

}  // namespace
