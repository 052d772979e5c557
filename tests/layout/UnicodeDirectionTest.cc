// Strong direction classes of the generated table.
#include <gtest/gtest.h>

#include "layout/UnicodeDirection.h"

namespace kestrel {
namespace {

TEST(UnicodeDirectionTest, ClassesOfSampleCodePoints) {
  struct Case {
    Unicode c;
    bool left;
    bool right;
  } cases[] = {
      // Class L, explicit entries and range entries.
      {'A', true, false}, {'z', true, false}, {0xE9, true, false}, {0x3B1, true, false},
      {0x200E, true, false}, {0x4E00, true, false}, {0x9FFF, true, false}, {0xAC00, true, false},
      {0xE000, true, false},
      // Class R.
      {0x5D0, false, true}, {0x5EA, false, true}, {0x7C0, false, true}, {0xFB1D, false, true},
      {0x200F, false, true},
      // Class AL.
      {0x627, false, true}, {0x860, false, true}, {0xFEFC, false, true},
      // Weak and neutral classes.
      {'0', false, false}, {' ', false, false}, {'-', false, false}, {0x660, false, false},
      {0x5B0, false, false}, {0xFFFD, false, false},
      // Unassigned, even inside right-to-left blocks.
      {0x5C8, false, false}, {0x7FB, false, false},
      // Nothing above the Basic Multilingual Plane.
      {0x10000, false, false}, {0x10900, false, false}, {0x20000, false, false}, {0x110000, false, false},
      {0xFFFFFFFFu, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.c);
    EXPECT_EQ(unicodeTypeL(c.c), c.left);
    EXPECT_EQ(unicodeTypeR(c.c), c.right);
  }
}

TEST(UnicodeDirectionTest, TableEdgesAndNeighbours) {
  // Both ends of the code space and the neighbours of a range.
  EXPECT_FALSE(unicodeTypeL(0));
  EXPECT_FALSE(unicodeTypeR(0));
  EXPECT_FALSE(unicodeTypeL(0xFFFF));
  EXPECT_FALSE(unicodeTypeL('A' - 1));
  EXPECT_FALSE(unicodeTypeL('Z' + 1));
  EXPECT_FALSE(unicodeTypeR(0x5D0 - 1));
  EXPECT_TRUE(unicodeTypeL(0xFFDC));   // last L entry of the plane
  EXPECT_TRUE(unicodeTypeR(0xFEFC));   // last R/AL entry of the plane
}

// The Latin code points with their classes as the Unicode character
// database gives them: strong left to right are the Latin letters and the
// feminine and masculine ordinals and the micro sign, none is strong right
// to left; Latin Extended-A follows.
TEST(UnicodeDirectionTest, LatinCodePointsHaveTheirDatabaseClasses) {
  auto latinL = [](Unicode c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x17F);
  };
  for (Unicode c = 0; c < 0x180; ++c) {
    SCOPED_TRACE(::testing::Message() << std::hex << c);
    EXPECT_EQ(unicodeTypeL(c), latinL(c));
    EXPECT_FALSE(unicodeTypeR(c));
  }
}

}  // namespace
}  // namespace kestrel
