/*
 * Checks the generator through its public functions, with all text kept in memory. The tests of
 * generated text build Options, mostly from Small, have MakeSet turn them into 47 strings and cut
 * these into entries with Lines. Since the bytes depend only on the options, several tests make
 * two sets that differ in one option, such as the line end or the planted words, and expect the
 * rest to agree. The last two tests generate nothing: they try plans that must be refused and the
 * parsing of command-line values. Each test makes its own data and shares no state with the
 * others.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "generator.h"
#include "platform/sjis.h"
#include "search/prefectures.h"

namespace tesora::mkdata {
namespace {

using Set = std::array<std::string, kPrefectureCount>;

// Index i holds the file of prefecture code i + 1. EXPECT is used because the fatal ASSERT forms
// need a function that returns void; a refused plan is reported and generation still goes on with
// it.
Set MakeSet(const Options& opt) {
  Plan plan;
  std::string error;
  EXPECT_TRUE(MakePlan(opt, &plan, &error)) << error;
  Set set;
  for (int i = 0; i < kPrefectureCount; ++i) set[i] = GenerateFileToString(opt, plan.files[i]);
  return set;
}

// 1 MiB over 47 files is about 22,000 bytes each on average, some hundreds of lines: enough to
// look at, yet quick to make several times in a test.
Options Small(uint64_t seed = 1) {
  Options opt;
  opt.seed = seed;
  opt.total_bytes = uint64_t{1} << 20;
  return opt;
}

uint64_t TotalSize(const Set& set) {
  uint64_t total = 0;
  for (const std::string& f : set) total += f.size();
  return total;
}

// Splits at the line end given; the file must end with one.
std::vector<std::string_view> Lines(std::string_view file, std::string_view eol) {
  // The views point into the caller's string, which must outlive them, and leave out the line end:
  // "ab\r\nc\r\n" gives "ab" and "c". An empty file gives no lines.
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < file.size()) {
    const size_t end = file.find(eol, pos);
    // A tail without its line end is reported and dropped, and the lines before it are still
    // returned.
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "last line without its end";
      break;
    }
    lines.push_back(file.substr(pos, end - pos));
    pos = end + eol.size();
  }
  return lines;
}

// Position of `word` in `line` at a character boundary, as the search
// matches it; npos when absent.
size_t FindWord(std::string_view line, std::string_view word) {
  // A plain find could match the second byte of a character: katakana ア is 83 41 in CP932, and 41
  // alone is the letter A. Stepping two bytes past a lead byte keeps i on character starts.
  for (size_t i = 0; i + word.size() <= line.size();) {
    if (line.compare(i, word.size(), word) == 0) return i;
    i += IsLeadByte(static_cast<unsigned char>(line[i])) ? 2 : 1;
  }
  return std::string_view::npos;
}

// A new seed has to change every one of the 47 files, not just some of them, so both comparisons
// are made file by file.
TEST(MkdataTest, SameSeedSameBytesOtherSeedOtherBytes) {
  const Set a = MakeSet(Small(1));
  const Set b = MakeSet(Small(1));
  const Set c = MakeSet(Small(2));
  for (int i = 0; i < kPrefectureCount; ++i) {
    EXPECT_EQ(a[i], b[i]) << DataFileBaseName(i + 1);
    EXPECT_NE(a[i], c[i]) << DataFileBaseName(i + 1);
  }
  // Each file comes from its own stream: files of one set differ.
  EXPECT_NE(a[0].substr(0, 200), a[1].substr(0, 200));
}

TEST(MkdataTest, SizesFollowTargetAndPopulation) {
  const Options opt = Small();
  Plan plan;
  std::string error;
  ASSERT_TRUE(MakePlan(opt, &plan, &error)) << error;
  uint64_t targets = 0;
  for (const FilePlan& f : plan.files) targets += f.target;
  // Exact equality: what rounding the shares by population leaves over must not be lost.
  EXPECT_EQ(targets, opt.total_bytes);

  const Set set = MakeSet(opt);
  for (int i = 0; i < kPrefectureCount; ++i) {
    // A file ends at the first line end at or past its target.
    EXPECT_GE(set[i].size(), plan.files[i].target) << DataFileBaseName(i + 1);
    // A file runs past its target by less than one line, and a slot is larger than any unplanted
    // line, which makes the bound strict.
    EXPECT_LT(set[i].size(), plan.files[i].target + SlotBytes()) << DataFileBaseName(i + 1);
  }
  const uint64_t total = TotalSize(set);
  EXPECT_GE(total, opt.total_bytes);
  // The bound for one file, taken 47 times.
  EXPECT_LT(total, opt.total_bytes + kPrefectureCount * SlotBytes());

  // 東京都 against 鳥取県: about 25 times the people, about 25 times the bytes.
  const double people = static_cast<double>(Population(13)) / Population(31);
  const double bytes = static_cast<double>(set[12].size()) / static_cast<double>(set[30].size());
  // The two ratios are compared with each other, within 3 percent. The smaller file has only a few
  // thousand bytes at this size, so the part of a line by which it passes its target already
  // shifts the ratio noticeably.
  EXPECT_NEAR(bytes / people, 1.0, 0.03);
}

TEST(MkdataTest, EveryLineIsAnEntryInCp932) {
  const Set set = MakeSet(Small(7));
  const std::string blank = Sjis("　");
  const std::string ward_suffix = Sjis("区");
  uint64_t lines_seen = 0, bytes_seen = 0;
  for (int i = 0; i < kPrefectureCount; ++i) {
    const std::string& file = set[i];
    const std::string pref = Sjis(FullName(PrefectureByCode(i + 1)));
    SCOPED_TRACE(DataFileBaseName(i + 1));
    ASSERT_FALSE(file.empty());
    // Searching single bytes is sound here, as for CR and LF below: the second byte of a CP932
    // character is 0x40 or higher, so these values cannot be half of one. 0x1A is Ctrl-Z, which
    // Windows text mode takes as the end of a file.
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_EQ(file.find('\x1A'), std::string::npos);
    // Every CR is followed by LF and every LF follows a CR.
    for (size_t k = 0; k < file.size(); ++k) {
      if (file[k] == '\r') {
        ASSERT_TRUE(k + 1 < file.size() && file[k + 1] == '\n') << k;
      }
      if (file[k] == '\n') {
        ASSERT_TRUE(k > 0 && file[k - 1] == '\r') << k;
      }
    }
    for (std::string_view line : Lines(file, "\r\n")) {
      ++lines_seen;
      // Adds the CR LF that Lines cut off, so that the mean below counts whole lines.
      bytes_seen += line.size() + 2;
      const std::string utf8 = SjisToUtf8(line);
      ASSERT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << utf8;  // U+FFFD
      std::string back;
      ASSERT_TRUE(Utf8ToSjis(utf8, &back)) << utf8;
      // CP932 has more than one code for some characters, and these decode to the same Unicode
      // character. Comparing the bytes after the round trip therefore also demands the code that
      // Utf8ToSjis chooses.
      ASSERT_EQ(back, line) << utf8;
      // The name, a full-width blank, the address from the prefecture on.
      // (A name may hold a full-width blank too: 佐藤　花子.)
      const size_t address_at = FindWord(line, blank + pref);
      ASSERT_NE(address_at, std::string_view::npos) << utf8;
      // A match at 0 would mean an entry with no name.
      ASSERT_GT(address_at, 0u) << utf8;

      // The number after the last blank: 0 and ten digits in three groups,
      // eleven for a mobile number.
      const size_t space = line.rfind(' ');
      const size_t wide = line.rfind(blank);
      // The full-width blank is known to exist from the match above, and a later ASCII blank takes
      // over. With the full-width one at 40 the number starts at 42; with an ASCII blank at 50 as
      // well, it starts at 51.
      size_t cut = wide + blank.size();
      if (space != std::string_view::npos && space > wide) cut = space + 1;
      const std::string_view phone = line.substr(cut);
      int digits = 0, hyphens = 0;
      for (char c : phone) {
        if (c == '-') {
          ++hyphens;
        } else {
          ASSERT_TRUE(c >= '0' && c <= '9') << utf8;
          ++digits;
        }
      }
      // Comes before phone[0] is read: two hyphens prove that the number is not empty.
      ASSERT_EQ(hyphens, 2) << utf8;
      ASSERT_EQ(phone[0], '0') << utf8;
      const bool mobile =
          phone.starts_with("090-") || phone.starts_with("080-") || phone.starts_with("070-");
      ASSERT_EQ(digits, mobile ? 11 : 10) << utf8;
      // The 23 wards of Tokyo: 03 unless mobile or toll-free.
      const std::string_view address = line.substr(address_at + blank.size() + pref.size());
      // Twelve bytes are six double-byte characters, enough for the longest ward name with its 区
      // and short enough to keep most of the later address out of the test.
      if (i + 1 == 13 && FindWord(address.substr(0, 12), ward_suffix) != std::string_view::npos &&
          !mobile && !phone.starts_with("0120-")) {
        EXPECT_TRUE(phone.starts_with("03-")) << utf8;
      }
    }
  }
  // Lines of about 60 to 90 bytes on average.
  const double mean = static_cast<double>(bytes_seen) / static_cast<double>(lines_seen);
  EXPECT_GT(mean, 60.0);
  EXPECT_LT(mean, 90.0);
}

TEST(MkdataTest, LoneCrEndsLinesWithCrOnly) {
  Options opt = Small();
  opt.lone_cr = true;
  const Set cr = MakeSet(opt);
  const Set crlf = MakeSet(Small());
  for (int i = 0; i < kPrefectureCount; ++i) {
    SCOPED_TRACE(DataFileBaseName(i + 1));
    EXPECT_EQ(cr[i].find('\n'), std::string::npos);
    ASSERT_FALSE(cr[i].empty());
    EXPECT_EQ(cr[i].back(), '\r');
    // The same entries, only the line ends differ; the file may hold more
    // of them since each end is a byte shorter.
    const auto a = Lines(cr[i], "\r");
    const auto b = Lines(crlf[i], "\r\n");
    // Both sets aim at the same byte count. With entries of 74 bytes and a target of 760, CR LF
    // makes 10 lines of 76 bytes, while CR alone makes 11 of 75, since 10 would reach only 750.
    ASSERT_GE(a.size(), b.size());
    for (size_t k = 0; k < b.size(); ++k) ASSERT_EQ(a[k], b[k]) << k;
  }
}

TEST(MkdataTest, PlantedWordsAreOnExactlyCountLines) {
  // Characters the vocabulary never uses.
  const std::vector<PlantWord> plants = {
      {Sjis("蛍雪"), 37}, {Sjis("ＸＹＺ"), 5}, {Sjis("鰻"), 1}, {Sjis("Qz"), 400}};
  Options opt = Small(3);
  opt.plants = plants;
  const Set planted = MakeSet(opt);
  // Same seed as the planted set but no plants, so it serves as the expected text line by line.
  const Set plain = MakeSet(Small(3));

  std::vector<uint64_t> found(plants.size());
  int files_with_plants = 0;
  for (int i = 0; i < kPrefectureCount; ++i) {
    SCOPED_TRACE(DataFileBaseName(i + 1));
    const auto lines = Lines(planted[i], "\r\n");
    const auto expected = Lines(plain[i], "\r\n");
    // Targets count unplanted bytes, so planting must not change where a file ends.
    ASSERT_EQ(lines.size(), expected.size());
    uint64_t added = 0;
    bool any = false;
    for (size_t k = 0; k < lines.size(); ++k) {
      std::string line(lines[k]);
      int words_here = 0;
      for (size_t w = 0; w < plants.size(); ++w) {
        const size_t at = FindWord(line, plants[w].word);
        if (at == std::string::npos) continue;
        ++found[w];
        ++words_here;
        added += plants[w].word.size();
        // Only the first occurrence is removed. If the word stood on the line twice, the second
        // would remain and the comparison with the plain line would fail.
        line.erase(at, plants[w].word.size());
      }
      EXPECT_LE(words_here, 1) << k;
      any = any || words_here > 0;
      // Without its planted word the line is the unplanted one.
      ASSERT_EQ(line, expected[k]) << k;
    }
    EXPECT_EQ(planted[i].size(), plain[i].size() + added);
    files_with_plants += any ? 1 : 0;
  }
  for (size_t w = 0; w < plants.size(); ++w) EXPECT_EQ(found[w], plants[w].count) << w;
  // The four words make 443 occurrences, about nine per file on average; asking for more than 30
  // files leaves room for small prefectures that get none.
  EXPECT_GT(files_with_plants, 30);  // spread over the set, not heaped in one file
}

TEST(MkdataTest, PlanRefusesBadPlants) {
  struct Case {
    const char* what;
    uint64_t size;
    PlantWord plant;
  };
  // Each case has one reason to be refused. The NUL word needs its explicit length, or the string
  // would end at "a" and be valid. 64 KiB cannot hold 100,000 lines, while the last case has 1
  // TiB, so that room is plentiful and only the limit on occurrences can refuse it.
  const Case cases[] = {
      {"empty word", 1 << 20, {"", 1}},
      {"line end in word", 1 << 20, {"a\r\nb", 1}},
      {"NUL in word", 1 << 20, {std::string("a\0b", 3), 1}},
      {"more lines than room", 64 << 10, {Sjis("蛍"), 100000}},
      {"over the limit", uint64_t{1} << 40, {Sjis("蛍"), kMaxPlantTotal + 1}},
  };
  for (const Case& c : cases) {
    Options opt;
    opt.total_bytes = c.size;
    opt.plants = {c.plant};
    Plan plan;
    std::string error;
    EXPECT_FALSE(MakePlan(opt, &plan, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(MkdataTest, ParsesSizesAndPlants) {
  struct SizeCase {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  // The last number fits in 64 bits by itself, but 20,000,000,000 times 2^30 is about 2.1e19,
  // above the limit of about 1.8e19, so the multiplication has to be checked too.
  const SizeCase sizes[] = {
      {"1048576", true, 1048576},
      {"500K", true, 500 * 1024},
      {"30M", true, 30ull << 20},
      {"3g", true, 3ull << 30},
      {"2T", true, 2ull << 40},
      {"0", true, 0},
      {"", false, 0},
      {"M", false, 0},
      {"12MB", false, 0},
      {"-5", false, 0},
      {"1.5G", false, 0},
      {"20000000000G", false, 0},
  };
  for (const SizeCase& c : sizes) {
    uint64_t bytes = 0;
    EXPECT_EQ(ParseSize(c.text, &bytes), c.ok) << c.text;
    // The value is compared only after success; what a failed parse leaves in it is not tested.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }

  struct PlantCase {
    const char* text;
    bool ok;
    std::string word;
    uint64_t count;
  };
  // Expected words are CP932 bytes: two for each kanji, one for each half-width kana. "a=b=10"
  // shows the split at the last '=', and a count of 0 is accepted.
  const PlantCase plants[] = {
      {"東京=3", true, "\x93\x8C\x8B\x9E", 3},
      {"a=b=10", true, "a=b", 10},
      {"ｶﾅ=0", true, "\xB6\xC5", 0},
      {"word", false, "", 0},
      {"=5", false, "", 0},
      {"word=", false, "", 0},
      {"word=x", false, "", 0},
      {"word=5x", false, "", 0},
      {"\xF0\x9F\x98\x80=1", false, "", 0},  // an emoji has no CP932 form
  };
  for (const PlantCase& c : plants) {
    PlantWord plant;
    std::string error;
    EXPECT_EQ(ParsePlant(c.text, &plant, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(plant.word, c.word) << c.text;
      EXPECT_EQ(plant.count, c.count) << c.text;
    } else {
      // main prints this message as the reason for the refusal, so it must not be empty.
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

}  // namespace
}  // namespace tesora::mkdata
