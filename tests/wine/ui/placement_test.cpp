// Where the settings window opens, computed without any window: the saved
// position's rules, centring with truncating halves, and the screen's edges.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>

#include "ui/window_placement.h"

namespace qvf::test {
namespace {

struct PlacementCase {
  const char* name;
  POINT saved;
  RECT own;
  RECT host;
  POINT expected;
};

constexpr SIZE kScreen{1024, 768};
constexpr RECT kOwn{0, 0, 200, 150};
constexpr RECT kHost{100, 100, 700, 500};

const PlacementCase kCases[] = {
    // No position saved: centre on centre.
    {"NoneSavedCentres", {-100, -100}, kOwn, kHost, {300, 225}},
    // Halves truncate toward zero: the window created at negative coordinates
    // gives (L + R) / 2 = -101 / 2 = -50, not -51.
    {"HalvesTruncateTowardZero", {-100, -100}, {-101, -51, 0, 0}, {100, 100, 301, 201}, {149, 124}},
    // Past the right and bottom edges: pulled back inside.
    {"PulledInsideRightBottom", {-100, -100}, kOwn, {900, 600, 1300, 900}, {824, 618}},
    // Past the left and top edges: pulled to 0.
    {"PulledInsideLeftTop", {-100, -100}, kOwn, {-600, -500, -100, -100}, {0, 0}},
    // Larger than the screen: the left and top edges win.
    {"LargerThanScreenSitsAtLeftTop", {-100, -100}, {0, 0, 1200, 900}, {0, 0, 1024, 768}, {0, 0}},
    // A saved position is kept as it is...
    {"SavedKept", {37, 45}, kOwn, kHost, {37, 45}},
    {"OnlyXMinus100Kept", {-100, 50}, kOwn, kHost, {-100, 50}},
    {"OnlyYMinus100Kept", {50, -100}, kOwn, kHost, {50, -100}},
    {"NegativeKept", {-5000, -4000}, kOwn, kHost, {-5000, -4000}},
    {"LastPixelKept", {1023, 767}, kOwn, kHost, {1023, 767}},
    // ...unless it starts at or beyond the right or bottom edge.
    {"AtScreenWidthCentres", {1024, 0}, kOwn, kHost, {300, 225}},
    {"AtScreenHeightCentres", {0, 768}, kOwn, kHost, {300, 225}},
    {"FarRightCentres", {5000, 10}, kOwn, kHost, {300, 225}},
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FollowsTheRules) {
  const PlacementCase& c = GetParam();
  POINT at = ui::settingsWindowPlacement(c.saved, c.own, c.host, kScreen);
  EXPECT_EQ(at.x, c.expected.x);
  EXPECT_EQ(at.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvf::test
