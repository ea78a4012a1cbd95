// How the finder ranks poses and what it says of them: the order of the
// ranking's keys, the runs counted round a place, and the Wilson bound that
// decides whether a checked pose holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/batch/start_poses.h"

namespace {

using sim::batch::pose_result;

pose_result result(int completed, int runs, int round_completed, int round_runs, int bumps, int holds,
                   std::vector<double> times, int place = 0) {
  pose_result r;
  r.completed = completed;
  r.runs = runs;
  r.round_completed = round_completed;
  r.round_runs = round_runs;
  r.bumps = bumps;
  r.holds = holds;
  r.course_s = times;
  r.place = place;
  return r;
}

// Each case: a pose that must rank above another that is worse by one key
// alone while better by every later key, so that a key taken out of order,
// or left out, puts them the wrong way round.
TEST(StartPoseRanking, EachKeyDecidesBeforeTheNext) {
  struct ranked {
    const char *why;
    pose_result better;
    pose_result worse;
  };
  const std::vector<ranked> cases = {
      {"a higher share of completed runs", result(5, 5, 0, 8, 9, 9, {300, 300, 300, 300, 300}),
       result(4, 5, 8, 8, 0, 0, {60, 60, 60, 60})},
      {"equal shares over other numbers of runs, then more completed round it", result(2, 2, 6, 8, 9, 9, {300, 300}),
       result(4, 4, 5, 8, 0, 0, {60, 60, 60, 60})},
      {"a share round it over fewer neighbours (a place by a wall)", result(5, 5, 3, 3, 9, 9, {300}),
       result(5, 5, 7, 8, 0, 0, {60})},
      {"equal shares, then fewer bumps", result(5, 5, 4, 8, 1, 9, {300}), result(5, 5, 4, 8, 2, 0, {60})},
      {"equal shares and bumps, then fewer held moves", result(5, 5, 4, 8, 0, 3, {300}),
       result(5, 5, 4, 8, 0, 4, {60})},
      // The worse of these is earlier in the grid's order: the time decides.
      {"equal up to the held moves, then the shorter median course (not the mean)",
       result(5, 5, 4, 8, 0, 3, {900, 100, 140}), result(5, 5, 4, 8, 0, 3, {150, 170, 160}, -1)},
      {"the median of an even number is the mean of the middle two (not the lower)",
       result(4, 5, 4, 8, 0, 3, {100, 125, 125, 900}), result(4, 5, 4, 8, 0, 3, {100, 140, 120, 900}, -1)},
      {"the median of an even number is the mean of the middle two (not the upper)",
       result(4, 5, 4, 8, 0, 3, {100, 120, 140, 900}), result(4, 5, 4, 8, 0, 3, {100, 135, 135, 900}, -1)},
      {"all equal, then the earlier in the grid's order", result(5, 5, 4, 8, 0, 3, {100}, 3),
       result(5, 5, 4, 8, 0, 3, {100}, 4)},
  };
  for (const ranked &c : cases) {
    EXPECT_TRUE(sim::batch::better(c.better, c.worse)) << c.why;
    EXPECT_FALSE(sim::batch::better(c.worse, c.better)) << c.why;
  }
}

// A 3 x 3 grid with one place missing (a wall), at two headings: the runs
// round a place are those of its neighbours at the same heading, never its
// own, never the other heading's, and fewer by a wall or a corner.
TEST(StartPoseRanking, RoundItCountsTheNeighboursAtTheSameHeading) {
  std::vector<sim::batch::place> places;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (!(row == 0 && column == 2)) {  // the south-east place is a wall
        places.push_back({column, row, column * 25.0, row * 25.0});
      }
    }
  }
  std::vector<pose_result> results;
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (int heading = 0; heading < 2; ++heading) {
      pose_result r;
      r.place = static_cast<int>(i);
      r.heading = heading;
      r.runs = 5;
      // Heading 0: place i completes i of 5 (capped); heading 1 completes
      // all of them, which must not leak into heading 0's counts.
      r.completed = heading == 0 ? std::min(static_cast<int>(i), 5) : 5;
      results.push_back(r);
    }
  }
  sim::batch::count_round(&results, places);
  const auto at = [&](int column, int row, int heading) -> const pose_result & {
    for (const pose_result &r : results) {
      const sim::batch::place &p = places[static_cast<std::size_t>(r.place)];
      if (p.column == column && p.row == row && r.heading == heading) {
        return r;
      }
    }
    ADD_FAILURE() << "no place " << column << " " << row;
    return results.front();
  };
  struct expected {
    int column, row, heading, round_completed, round_runs;
  };
  // The places' indices: (0,0) 0, (1,0) 1, (0,1) 2, (1,1) 3, (2,1) 4,
  // (0,2) 5, (1,2) 6, (2,2) 7; heading 0 completes min(index, 5).
  const std::vector<expected> cases = {
      {1, 1, 0, 0 + 1 + 2 + 4 + 5 + 5 + 5, 35},  // the centre: 7 neighbours, the wall's missing
      {0, 0, 0, 1 + 2 + 3, 15},                  // a corner: 3
      {2, 1, 0, 1 + 3 + 5 + 5, 20},              // by the wall: (1,0), (1,1), (1,2), (2,2)
      {1, 1, 1, 35, 35},                         // the other heading: its own runs only
  };
  for (const expected &c : cases) {
    const pose_result &r = at(c.column, c.row, c.heading);
    EXPECT_EQ(r.round_completed, c.round_completed) << c.column << " " << c.row << " heading " << c.heading;
    EXPECT_EQ(r.round_runs, c.round_runs) << c.column << " " << c.row << " heading " << c.heading;
  }
}

TEST(StartPoseRanking, TheWilsonBoundDecidesWhetherACheckedPoseHolds) {
  struct bound {
    int completed, runs;
    double lower;  // the Wilson score interval's lower end at 95 %
    bool holds;
  };
  const std::vector<bound> cases = {
      {0, 0, 0, false},         {0, 20, 0, false},       {5, 5, 0.5655, false},   {18, 20, 0.6990, false},
      {19, 20, 0.7639, false},  {20, 20, 0.8389, false}, {22, 22, 0.8513, true},  {39, 40, 0.8712, true},
      {56, 60, 0.8407, false},  {57, 60, 0.8630, true},  {60, 60, 0.9398, true},  {100, 120, 0.7565, false},
  };
  for (const bound &c : cases) {
    EXPECT_NEAR(sim::batch::wilson_lower(c.completed, c.runs, sim::batch::kConfidenceZ), c.lower, 5e-4)
        << c.completed << " of " << c.runs;
    pose_result r;
    r.completed = c.completed;
    r.runs = c.runs;
    EXPECT_EQ(sim::batch::holds(r), c.holds) << c.completed << " of " << c.runs;
  }
}

}  // namespace
