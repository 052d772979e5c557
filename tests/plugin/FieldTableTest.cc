/*
 * Checks the field table, the detect string, the bounded copy and the value dispatch by calling
 * the plugin's functions directly. The version a test announces decides whether fields 9 and 10
 * are listed, and that state is global: it outlives the test that set it, so tests that depend on
 * it set it first. Listing fields and copying names need no module set-up. Only the value calls
 * run between moduleSetUp and moduleTearDown. Most buffers are filled with a marker byte
 * beforehand, so that a missing or excess write shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostapi/HostInterface.h"
#include "plugin/ContentPlugin.h"
#include "plugin/FieldTable.h"
#include "plugin/ModuleLifetime.h"

namespace kestrel {
namespace {

void announceVersion(uint32_t hi, uint32_t low) {
  ContentDefaultParamStruct params{};
  params.size = 4108;  // hosts state their own size; never checked
  params.PluginInterfaceVersionHi = hi;
  params.PluginInterfaceVersionLow = low;
  ContentSetDefaultParams(&params);
}

TEST(FieldTableTest, ListsElevenFieldsForANewHost) {
  announceVersion(1, 50);
  const char *names[] = {"Text",          "Title",           "Subject",     "Keywords",
                         "Author",        "Application",     "PDF Producer", "Number of Pages",
                         "PDF Version",   "Creation Date",   "Last Modified Date"};
  // Literal numbers instead of the ft_ names: a constant whose value changes fails here, even if
  // the table follows it.
  const int types[] = {9, 8, 8, 8, 8, 8, 8, 1, 3, 10, 10};
  for (int i = 0; i < 11; ++i) {
    char name[256], units[256];
    memset(units, 'x', sizeof units);
    EXPECT_EQ(ContentGetSupportedField(i, name, units, sizeof name), types[i]) << i;
    EXPECT_STREQ(name, names[i]);
    EXPECT_EQ(units[0], '\0');
  }
  for (int index : {11, -1, 1000}) {
    char name[8], units[8];
    memset(name, 'n', sizeof name);
    memset(units, 'u', sizeof units);
    EXPECT_EQ(ContentGetSupportedField(index, name, units, sizeof name), ft_nomorefields) << index;
    // No zero was put in these buffers, so they are compared by length; all eight bytes must keep
    // their filler when the index has no field.
    EXPECT_EQ(std::string(name, sizeof name), std::string(8, 'n'));
    EXPECT_EQ(std::string(units, sizeof units), std::string(8, 'u'));
  }
}

TEST(FieldTableTest, DateFieldsOnlyForInterface15AndLater) {
  struct Case {
    bool announce;
    uint32_t hi, low;
    int expected;
  } cases[] = {
      {false, 0, 0, ft_nomorefields},  // before any call
      {true, 1, 4, ft_nomorefields},  {true, 1, 5, ft_datetime},   {true, 2, 0, ft_datetime},
      {true, 1, 10, ft_datetime},     {true, 1, 50, ft_datetime},  {true, 0, 99, ft_nomorefields},
      {true, 0xFFFFFFFFu, 0, ft_datetime},  // compared unsigned
      {true, 1, 0xFFFFFFFFu, ft_datetime},
  };
  for (const Case &c : cases) {
    // Without this reset the first case would see the version announced by an earlier case or
    // test.
    dateFieldsOffered = false;  // as at load
    if (c.announce) announceVersion(c.hi, c.low);
    char name[64] = "untouched", units[8];
    EXPECT_EQ(ContentGetSupportedField(9, name, units, sizeof name), c.expected) << c.hi << "." << c.low;
    EXPECT_EQ(ContentGetSupportedField(10, name, units, sizeof name), c.expected) << c.hi << "." << c.low;
    // Both date calls share the buffer, so the name left is field 10's. This has to come before
    // the call for field 8, which overwrites it.
    EXPECT_STREQ(name, c.expected == ft_datetime ? "Last Modified Date" : "untouched");
    EXPECT_EQ(ContentGetSupportedField(8, name, units, sizeof name), ft_numeric_floating);
  }
  announceVersion(1, 4);
  announceVersion(1, 50);  // every call overwrites
  char name[64], units[8];
  EXPECT_EQ(ContentGetSupportedField(9, name, units, sizeof name), ft_datetime);
  EXPECT_STREQ(name, "Creation Date");
}

TEST(FieldTableTest, NameBufferSizes) {
  char name[16], units[4];
  memset(name, 'x', sizeof name);
  // Size 5 leaves room for four characters and the zero, at name[0] to name[4]; name[5] is the
  // first byte that must stay untouched.
  EXPECT_EQ(ContentGetSupportedField(7, name, units, 5), ft_numeric_32);
  EXPECT_STREQ(name, "Numb");
  EXPECT_EQ(name[5], 'x');
  for (int size : {0, -1, -100}) {
    memset(name, 'x', sizeof name);
    memset(units, 'u', sizeof units);
    EXPECT_EQ(ContentGetSupportedField(7, name, units, size), ft_numeric_32) << size;
    EXPECT_EQ(name[0], 'x') << size;
    // The size limits the name alone: units is still emptied when there is no room for any name.
    EXPECT_EQ(units[0], '\0') << size;
  }
}

TEST(FieldTableTest, BoundedCopySizes) {
  struct Case {
    int size;
    std::string expected;  // what the buffer holds up to its zero; "-" = nothing written
  } cases[] = {{0, "-"}, {1, ""}, {2, "a"}, {5, "abcd"}, {6, "abcde"}, {7, "abcde"}, {100, "abcde"}};
  for (const Case &c : cases) {
    char buffer[128];
    memset(buffer, '#', sizeof buffer);
    boundedCopy("abcde", buffer, c.size);
    if (c.expected == "-") {
      EXPECT_EQ(buffer[0], '#');
      continue;
    }
    EXPECT_STREQ(buffer, c.expected.c_str()) << c.size;
    // The byte after the zero keeps its filler. For size 2 that is buffer[2]; for size 100 it is
    // buffer[6], so the rest of a large buffer is not padded with zeros either.
    EXPECT_EQ(buffer[c.expected.size() + 1], '#') << "wrote past the zero at size " << c.size;
  }
}

TEST(FieldTableTest, DetectString) {
  char buffer[64];
  memset(buffer, 'x', sizeof buffer);
  // The size counts the zero, so 4 gives three characters. The result is 0 whether the string was
  // cut, complete or not written at all.
  EXPECT_EQ(ContentGetDetectString(buffer, 4), 0);
  EXPECT_STREQ(buffer, "EXT");
  EXPECT_EQ(ContentGetDetectString(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "EXT=\"PDF\"");
  memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ContentGetDetectString(buffer, 0), 0);
  EXPECT_EQ(ContentGetDetectString(buffer, -5), 0);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(FieldTableTest, ValueDispatch) {
  moduleSetUp();
  char value[2049];
  const char *missing = "/nonexistent/kestrel/missing.pdf";
  // The file does not exist, yet the answer is ft_nosuchfield: the index is judged before the
  // file.
  for (int index : {11, -2, 1000}) EXPECT_EQ(ContentGetValue(missing, index, 0, value, sizeof value, 0), ft_nosuchfield);
  // The delay flag answers fields 1..10 at once, without opening the file.
  for (int index = 1; index <= 10; ++index) {
    EXPECT_EQ(ContentGetValue(missing, index, 0, value, sizeof value, CONTENT_DELAYIFSLOW), ft_delayed);
    EXPECT_EQ(ContentGetValue(missing, index, 0, value, sizeof value, 0), ft_fileerror);
  }
  // Field 0 ignores the flag and goes to the full-text retrieval.
  EXPECT_NE(ContentGetValue(missing, 0, 0, value, sizeof value, CONTENT_DELAYIFSLOW), ft_delayed);
  // Unit index -1 ends the retrieval for this file before the module is torn down.
  ContentGetValue(missing, 0, -1, value, sizeof value, 0);
  moduleTearDown();
}

}  // namespace
}  // namespace kestrel
