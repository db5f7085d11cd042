// The window's stored geometry, read back when the window opens.
#if TULVOR_HAS_WINDOW
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/window/WindowGeometry.h"

namespace {

// One stored text and what reading it should give; a width of 0 stands for no result, and the
// other expected fields then go unchecked.
struct GeometryCase {
  const char* name;
  std::string stored;
  // When false, no display area is passed, so a far-off place such as -3000 is kept.
  bool usableKnown;
  // Expected: nothing (size 0), or the size and whether the place is kept.
  int width;
  int height;
  bool placeKept;
};

class StoredGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(StoredGeometry, GivesASizeTheWindowCanTakeAndAPlaceOnTheDisplay) {
  const GeometryCase& c = GetParam();
  std::optional<engine::WindowRect> usable;
  // The area covers x from 0 to 1280 and y from 24 to 1024. A window at 100, 50 sized 450 by 800
  // ends at 550, 850 and keeps its place; one at x 1000 would end at 1450, so it keeps only its
  // size.
  if (c.usableKnown) usable = engine::WindowRect{0, 24, 1280, 1000};
  const auto restored = engine::ReadWindowGeometry(c.stored, usable);
  if (c.width == 0) {
    EXPECT_FALSE(restored.has_value());
    return;
  }
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->width, c.width);
  EXPECT_EQ(restored->height, c.height);
  // Both coordinates are kept or dropped together, because half a place would be of no use to the
  // window.
  EXPECT_EQ(restored->x.has_value(), c.placeKept);
  EXPECT_EQ(restored->y.has_value(), c.placeKept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredGeometry,
    ::testing::Values(GeometryCase{"OnTheDisplay", "100 50 450 800\n", true, 450, 800, true},
                      GeometryCase{"SmallestWindow", "0 24 240 400", true, 240, 400, true},
                      GeometryCase{"BelowTheSmallest", "0 24 239 800", true, 0, 0, false},
                      GeometryCase{"LargerThanTheArea", "0 24 1281 800", true, 0, 0, false},
                      GeometryCase{"PartlyOffTheArea", "1000 24 450 800", true, 450, 800, false},
                      // x + width would wrap past the largest int.
                      GeometryCase{"PlaceAtTheRangesEnd", "2147483000 2147483000 450 800", true,
                                   450, 800, false},
                      GeometryCase{"AreaUnknown", "-3000 -3000 2000 2000", false, 2000, 2000, true},
                      GeometryCase{"NotFourNumbers", "100 50 450", true, 0, 0, false},
                      GeometryCase{"NumberTooLarge", "1 1 99999999999 800", true, 0, 0, false},
                      GeometryCase{"Empty", "", true, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
