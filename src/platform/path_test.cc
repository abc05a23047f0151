#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sjis.h"

namespace tesora {
namespace {

TEST(PathTest, FolderAndName) {
  struct Case {
    std::string path;
    size_t name_start;
    bool ends_in_separator;
  };
  const std::string hyo = Sjis("表");  // 0x95 0x5C: its second byte is the byte of '\'
  ASSERT_EQ(hyo, "\x95\x5C");
  std::vector<Case> cases = {
      {"", 0, false},
      {"13.dat", 0, false},
      {"/", 1, true},
      {"/13.dat", 1, false},
      {"/app/2026/13.dat", 10, false},
      {"/app/2026/", 10, true},
      {"a//b", 3, false},
  };
#ifdef _WIN32
  const std::vector<Case> windows = {
      {"C:\\app\\13.dat", 7, false},
      {"C:\\", 3, true},
      {"C:/app/13.dat", 7, false},  // the system takes '/' as well
      {"C:\\app/x\\13.dat", 9, false},
      {"\\\\server\\share\\", 15, true},
      // The 0x5C of a two-byte character separates nothing.
      {"C:\\" + hyo, 3, false},
      {"C:\\" + hyo + "\\13.dat", 6, false},
      {"C:\\" + Sjis("電話帳表") + "\\", 12, true},
      {"C:\\a" + hyo + hyo + "x", 3, false},
      // A lead byte at the very end stands alone.
      {"C:\\a\\\x95", 5, false},
      {"C:\\a\x95\x41\\", 7, true},
  };
  cases.insert(cases.end(), windows.begin(), windows.end());
#else
  const std::vector<Case> posix = {
      // Only '/' separates; every other byte is part of a name.
      {"/app\\x/13.dat", 7, false}, {"/app/x\\", 5, false}, {"/" + hyo + "/13.dat", 4, false},
      {"/a/" + hyo, 3, false},      {"/a/\x95/", 5, true},
  };
  cases.insert(cases.end(), posix.begin(), posix.end());
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NameStart(c.path), c.name_start);
    EXPECT_EQ(FolderPart(c.path), c.path.substr(0, c.name_start));
    EXPECT_EQ(NamePart(c.path), c.path.substr(c.name_start));
    EXPECT_EQ(EndsInSeparator(c.path), c.ends_in_separator);
  }
}

TEST(PathTest, SeparatorCount) {
  EXPECT_EQ(SeparatorCount(""), 0u);
  EXPECT_EQ(SeparatorCount("/a/b/"), 3u);
#ifdef _WIN32
  EXPECT_EQ(SeparatorCount("server\\share\\"), 2u);
  EXPECT_EQ(SeparatorCount("server\\" + Sjis("表") + "\\"), 2u);
  EXPECT_EQ(SeparatorCount("a/b\\c"), 2u);
#else
  EXPECT_EQ(SeparatorCount("a\\b/c"), 1u);
#endif
}

}  // namespace
}  // namespace tesora
