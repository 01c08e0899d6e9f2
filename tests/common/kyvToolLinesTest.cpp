/*
 * Checks how kyvToolOutputLines rebuilds whole lines from the pieces a command runner returned. A
 * piece is joined to the next one only when it is exactly kyvToolPieceLength long and has no
 * newline; a shorter or longer piece ends its line, with or without one.
 */
#include "common/kyvToolLines.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <ostream>

namespace
{
using Texts = std::vector<std::string>;

// Has exactly the length at which the runner cuts, so on its own it means that the line goes on.
const std::string kFull(kyvToolPieceLength, 'x');

struct LinesCase
{
    const char* name;
    Texts pieces;
    Texts lines;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes, so it must stay in the namespace of LinesCase.
void PrintTo(const LinesCase& c, std::ostream* out)
{
    *out << c.name;
}

const LinesCase kLinesCases[] = {
    {"NoOutput", {}, {}},
    {"Lines", {"a b\n", "c\n"}, {"a b", "c"}},
    {"AnEmptyLineStays", {"a\n", "\n", "b\n"}, {"a", "", "b"}},
    {"TheLastLineWithoutItsEnd", {"a\n", "b"}, {"a", "b"}},
    {"ALongLineInFullPieces", {kFull, kFull, "yy\n"}, {kFull + kFull + "yy"}},
    {"AFullPieceThenItsNewline", {kFull, "\n", "b\n"}, {kFull, "b"}},
    {"AFullPieceWithItsNewline", {kFull.substr(1) + "\n", "b\n"}, {kFull.substr(1), "b"}},
    {"OutputEndingInAFullPiece", {"a\n", kFull}, {"a", kFull}},
    // "a\0b\nc\n": the runner gives "a", then "c\n".
    {"ALineCutAtANul", {"a", "c\n"}, {"a", "c"}},
    {"ALineStartingWithANul", {"", "c\n"}, {"", "c"}},
    // A NUL in a long line's first piece: its rest is a line of its own.
    {"ALongLineCutAtANul", {"xx", "yy\n"}, {"xx", "yy"}},
    {"APieceLongerThanTheRunnerGives", {kFull + "x", "b\n"}, {kFull + "x", "b"}},
};

class ToolLines : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(ToolLines, AreThePiecesJoinedWhereTheRunnerCutALongLine)
{
    EXPECT_EQ(kyvToolOutputLines(GetParam().pieces), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ToolLines, ::testing::ValuesIn(kLinesCases), kyvtest::CaseName());
} // namespace
