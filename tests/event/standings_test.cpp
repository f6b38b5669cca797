// The one standings the audience display, the monitor and the export show: a literal table in, a literal
// table out.

#include <gtest/gtest.h>

#include "console/event/standings.h"

namespace vellacorde {
namespace {

TEST(Standings, RanksByWinsTiesAndDifferenceSharingRanksAndListsTeamsWithoutAResultLast) {
  const std::vector<ScoredMatch> matches{
      {{{{"Owls", "Herons"}, {"Foxes"}}}, {30, 20}},
      {{{{"Foxes"}, {"Dormice"}}}, {15, 15}},
      {{{{"herons"}, {"Dormice", "Bricks"}}}, {5, 5}},  // Herons, typed otherwise
      {{{{"Cogs"}, {"Levers"}}}, {12, 2}},
      {{{{"Sprockets"}, {"Gears"}}}, {9, 0}},
  };
  const QStringList teams{"Idle Team", "Owls", "Bricks", "Another Idle", "idle team"};
  // rank, team, played, won, lost, tied, for, against
  const std::vector<Standing> expected{
      {1, "Herons", 2, 1, 0, 1, 35, 25},      // a win and a tie: ties count after wins
      {2, "Cogs", 1, 1, 0, 0, 12, 2},         // a win, +10
      {2, "Owls", 1, 1, 0, 0, 30, 20},        // a win, +10: the same record shares the rank, listed by name
      {4, "Sprockets", 1, 1, 0, 0, 9, 0},     // a win, +9: the difference after wins and ties
      {5, "Dormice", 2, 0, 0, 2, 20, 20},     // two ties
      {6, "Bricks", 1, 0, 0, 1, 5, 5},        // one tie
      {7, "Foxes", 2, 0, 1, 1, 35, 45},       // a tie and a loss, -10
      {8, "Gears", 1, 0, 1, 0, 0, 9},         // a loss, -9
      {9, "Levers", 1, 0, 1, 0, 2, 12},       // a loss, -10
      {0, "Another Idle", 0, 0, 0, 0, 0, 0},  // no result yet: unranked, after every ranked team, by name
      {0, "Idle Team", 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(Standings(matches, teams), expected);
  EXPECT_TRUE(Standings({}, {}).empty());
}

TEST(Standings, PrintsAsATableAndAsCsvAlike) {
  const std::vector<Standing> table{
      {1, "Tin Herons", 2, 1, 0, 1, 14, 12},
      {1, "Cogs, \"Cams\"", 1, 1, 0, 0, 10, 8},
      {3, "=HYPERLINK(\"x\")", 1, 0, 1, 0, 3, 8},
      {0, "Idle", 0, 0, 0, 0, 0, 0},
  };
  EXPECT_EQ(StandingsText(table),
            "rank  team             played  won  lost  tied    for  against   diff\n"
            "   1  Tin Herons            2    1     0     1     14       12     +2\n"
            "   1  Cogs, \"Cams\"          1    1     0     0     10        8     +2\n"
            "   3  =HYPERLINK(\"x\")       1    0     1     0      3        8     -5\n"
            "   -  Idle                  0    0     0     0      0        0     +0\n");
  EXPECT_EQ(StandingsCsv(table),
            "rank,team,matches,wins,losses,ties,points_for,points_against\n"
            "1,Tin Herons,2,1,0,1,14,12\n"
            "1,\"Cogs, \"\"Cams\"\"\",1,1,0,0,10,8\n"
            "3,\"'=HYPERLINK(\"\"x\"\")\",1,0,1,0,3,8\n"
            ",Idle,0,0,0,0,0,0\n");
}

}  // namespace
}  // namespace vellacorde
