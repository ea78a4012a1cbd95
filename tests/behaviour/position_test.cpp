/*
 * Checks the dead-reckoned pose: x, y and a heading in degrees, moved by straight and rotate calls
 * and fixed by the distance to a wall. The pose is one state shared by all calls, so each test
 * after the first sets it before acting and reads it back through now(). The expected values place
 * the walls at 0 and 400 on both axes, with the areas split at 200.
 */
#include "behaviour/position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct coord {
  double x;
  double y;
  double dir;
};

coord now() {
  // The -1 presets make an output that was never written fail against the expected 0 of the first
  // test.
  coord c{-1, -1, -1};
  position_get_coord(&c.x, &c.y, &c.dir);
  return c;
}

// First in the file: run alone (as under CTest, one process per test) or
// first, it sees the state as at program start.
TEST(Position, StartsAtTheOriginHeadingAlongX) {
  const coord c = now();
  EXPECT_EQ(c.x, 0.0);
  EXPECT_EQ(c.y, 0.0);
  EXPECT_EQ(c.dir, 0.0);
  EXPECT_EQ(position_get_area(), 'A');
}

TEST(Position, SetStoresWhatItIsGivenUnwrapped) {
  position_set_coord(12.5, -3, 725);
  const coord c = now();
  EXPECT_EQ(c.x, 12.5);
  EXPECT_EQ(c.y, -3);
  EXPECT_EQ(c.dir, 725);
}

TEST(Position, StraightMovesAlongTheHeading) {
  position_set_coord(10, 20, 0);
  position_straight(100);
  EXPECT_EQ(now().x, 110);  // cos 0 is exactly 1
  EXPECT_EQ(now().y, 20);

  position_set_coord(10, 20, 180);
  position_straight(-50);
  EXPECT_EQ(now().x, 60);
  EXPECT_NEAR(now().y, 20, 1e-12);
  EXPECT_EQ(now().dir, 180);

  position_set_coord(10, 20, 90);
  position_straight(30);
  EXPECT_NEAR(now().x, 10, 1e-12);  // only the remainder of cos 90 degrees
  EXPECT_DOUBLE_EQ(now().y, 50);

  position_set_coord(0, 0, 225);
  position_straight(std::sqrt(2.0));
  EXPECT_NEAR(now().x, -1, 1e-12);
  EXPECT_NEAR(now().y, -1, 1e-12);
  EXPECT_EQ(now().dir, 225);  // a move never turns
}

TEST(Position, RotateAddsTheTurnAndWrapsOnce) {
  // One lap at most is added or taken off: 0 + 720 gives 360 and 10 - 730 gives -360. A heading
  // stays within 0 to 360 only if it started there and the turn is no more than a full circle.
  const struct { double before, turn, after; } cases[] = {
      {350, 10, 0}, {0, -10, 350}, {0, 720, 360}, {90, 45.5, 135.5}, {10, -730, -360}, {359.5, 0.5, 0},
      {0, 0, 0},    {180, -180, 0}};
  for (const auto &c : cases) {
    position_set_coord(1, 2, c.before);
    EXPECT_DOUBLE_EQ(position_rotate(c.turn), c.after) << c.before << " + " << c.turn;
    EXPECT_DOUBLE_EQ(now().dir, c.after) << c.before << " + " << c.turn;
    EXPECT_EQ(now().x, 1);
    EXPECT_EQ(now().y, 2);
  }
}

TEST(Position, CorrectSnapsTheHeadingAndSetsTheCoordinateAcrossTheWall) {
  // Each quarter includes its lower edge, so 45 already snaps to 90. Headings 0 and 90 give 400 -
  // 30 = 370, while 180 and 270 give 30 itself. The heading isn't wrapped first: -90 snaps to 0,
  // not to 270.
  const struct { double dir, new_dir; bool sets_x; double value; } cases[] = {
      {44.9, 0, true, 370},   {45, 90, false, 370},   {134.9, 90, false, 370}, {135, 180, true, 30},
      {224.9, 180, true, 30}, {225, 270, false, 30},  {314.9, 270, false, 30}, {315, 0, true, 370},
      {0, 0, true, 370},      {360, 0, true, 370},    {-0.1, 0, true, 370},    {-90, 0, true, 370},
      {725, 0, true, 370}};
  for (const auto &c : cases) {
    // 111 and 222 differ from both possible results, so they show that the other axis was left
    // alone.
    position_set_coord(111, 222, c.dir);
    EXPECT_EQ(position_correct(30), c.value) << "heading " << c.dir;
    const coord after = now();
    EXPECT_EQ(after.dir, c.new_dir) << "heading " << c.dir;
    EXPECT_EQ(after.x, c.sets_x ? c.value : 111) << "heading " << c.dir;
    EXPECT_EQ(after.y, c.sets_x ? 222 : c.value) << "heading " << c.dir;
  }
}

TEST(Position, CorrectWithAHeadingThatIsNoNumberChangesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  position_set_coord(111, 222, nan);
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(position_correct(30)));
  const coord after = now();
  EXPECT_EQ(after.x, 111);
  EXPECT_EQ(after.y, 222);
  EXPECT_TRUE(std::isnan(after.dir));
}

TEST(Position, AreaSplitsAtTwoHundredWithTheSplitOnTheLowerSide) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // There are no outer bounds, as -5, 500 still gives D, but a single coordinate that is no number
  // is enough for '?'.
  const struct { double x, y; char area; } cases[] = {
      {200, 200, 'A'}, {200.5, 200, 'B'}, {200.5, 200.5, 'C'}, {200, 200.5, 'D'}, {0, 0, 'A'},
      {400, 0, 'B'},   {400, 400, 'C'},   {0, 400, 'D'},       {-5, 500, 'D'},  {nan, 100, '?'},
      {100, nan, '?'}, {nan, nan, '?'}};
  for (const auto &c : cases) {
    position_set_coord(c.x, c.y, 0);
    EXPECT_EQ(position_get_area(), c.area) << c.x << ", " << c.y;
  }
}

TEST(Position, ALegOfThePatrolIsTrackedAndFixedAtTheWall) {
  position_set_coord(50, 50, 0);
  position_straight(200);
  EXPECT_EQ(position_get_area(), 'B');
  position_rotate(90);
  position_straight(200);
  EXPECT_EQ(position_get_area(), 'C');
  // The heading drifted a little; the wall ahead, 148 away, fixes y and the heading.
  position_rotate(3);
  // The robot stands at 250, 250 with heading 93, which snaps to 90; y becomes 400 - 148 = 252 and
  // x keeps its value.
  EXPECT_EQ(position_correct(148), 252);
  const coord c = now();
  EXPECT_DOUBLE_EQ(c.x, 250);
  EXPECT_EQ(c.y, 252);
  EXPECT_EQ(c.dir, 90);
}

}  // namespace
