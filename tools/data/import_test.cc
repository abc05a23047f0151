/*
 * Runs whole imports through RunImport on real files in a temporary folder and compares the bytes
 * of the prefecture files, the exit status and parts of the messages. Run turns "@name" into a
 * path in that folder and keeps both streams, File reads back one prefecture and Lines builds the
 * bytes it should hold. Names lists the folder, which shows that refused or finished imports leave
 * no stray folders behind. Several tests import more than once into the same set, so their steps
 * depend on the ones before.
 */
#include "import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "platform/testing/temp_folder.h"

namespace tesora::data {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

class ImportTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return dir_.path() + Env::kSeparator + name; }

  // Runs the import with the arguments; sources and the set are named
  // below the test's folder.
  int Run(std::vector<std::string> args) {
    // args is a copy, so the marks can be replaced in place. Arguments without '@' go through as
    // they are; a value that must begin with '@' cannot be tested this way.
    for (std::string& a : args) {
      if (a.starts_with("@")) a = In(a.substr(1));
    }
    std::ostringstream out, err;
    const int status = RunImport(args, out, err, Env::Default());
    // Each Run overwrites both texts, so checks on the messages must come before the next Run.
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  // `path` in UTF-8, as the import takes its arguments.
  static std::string Slurp(const std::string& path) {
    // Going through u8string makes the path UTF-8 on each platform; a plain string would be read
    // in the system's code page on Windows. A file that does not exist reads as an empty string,
    // which still differs from a prefecture without lines, whose file holds the end mark.
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file of prefecture `code` in the set, as it should be for these
  // lines (UTF-8): Shift-JIS, CR LF, the end mark.
  std::string File(const std::string& set, int code) const {
    return Slurp(In(set) + Env::kSeparator + DataFileBaseName(code));
  }
  static std::string Lines(const std::vector<std::string>& utf8) {
    std::string s;
    for (const std::string& l : utf8) s += Sjis(l) + "\r\n";
    return s + "\x1A";
  }
  // Only the top level is listed, so a set counts as one name whatever is in it.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  TempFolder dir_;
  std::string out_, err_;
};

// The first record names no prefecture and becomes the header, the blank line is passed over, and
// three records remain. The wave dash and minus sign of the last one must come out as the
// full-width forms that CP932 has.
TEST_F(ImportTest, ACsvBecomesTheFilesOfItsPrefectures) {
  dir_.WriteFile("a.csv",
                 "\xEF\xBB\xBF名前,住所,電話\r\n"
                 "山田商店,東京都港区芝1-2,03-1111\r\n"
                 "\"京都, 本店\",\"京都府京都市\n左京区\",075\r\n"
                 "\r\n"
                 "佐藤,大阪府大阪市〜−,06\r\n");
  ASSERT_EQ(Run({"@a.csv", "@2026"}), kImportAllWritten) << err_;
  EXPECT_EQ(File("2026", 13), Lines({"山田商店　東京都港区芝1-2　03-1111"}));
  // The line end inside the quoted field has become a blank, since a record must stay on one line,
  // and the comma inside the quotes has not split the field.
  EXPECT_EQ(File("2026", 26), Lines({"京都, 本店　京都府京都市 左京区　075"}));
  EXPECT_EQ(File("2026", 27), Lines({"佐藤　大阪府大阪市～－　06"}));
  // A prefecture that got no lines still has its file, with nothing but the end mark.
  EXPECT_EQ(File("2026", 1), "\x1A");
  EXPECT_EQ(Names(), (std::set<std::string>{"a.csv", "2026"}));
  EXPECT_THAT(out_, HasSubstr("Read 3 records from 1 source"));
  EXPECT_THAT(out_, HasSubstr("UTF-8 with byte-order mark, CSV, 3 records, the first line taken "
                              "for a header, 1 empty line passed over"));
  EXPECT_THAT(out_, HasSubstr("Wrote 3 lines into"));
  EXPECT_THAT(out_, Not(HasSubstr("Left out")));
}

// A set named with a separator at its end is the folder without it, also
// where the name's last character is one whose system bytes differ from its
// UTF-8 ("あ" on Windows).
TEST_F(ImportTest, ASetNamedWithALastSeparator) {
  dir_.WriteFile("a.txt", "東京都港区 1\n");
  for (const std::string set : {"2026", "あ"}) {
    SCOPED_TRACE(set);
    // The set is given as a full path instead of with '@', so that the separator can be added at
    // its end.
    ASSERT_EQ(Run({"@a.txt", In(set) + Env::kSeparator}), kImportAllWritten) << err_;
    EXPECT_EQ(File(set, 13), Lines({"東京都港区 1"}));
  }
}

TEST_F(ImportTest, WhatIsLeftOutAndWhy) {
  dir_.WriteFile("a.txt",
                 "東京都港区 1\n"
                 "東京都港区 😀 2\n"
                 "住所不明 3\n" +
                     std::string("東京都") + std::string(40000, 'x') +
                     "\n"
                     "東京都港区 \xFF 5\n");
  ASSERT_EQ(Run({"@a.txt", "@2026"}), kImportSomeLeftOut);
  EXPECT_EQ(File("2026", 13), Lines({"東京都港区 1"}));
  EXPECT_THAT(out_, HasSubstr("no prefecture: 1\n    " + In("a.txt") + ":3\n"));
  EXPECT_THAT(out_, HasSubstr("a character Shift-JIS (CP932) lacks: 1\n    " + In("a.txt") +
                              ":2: U+1F600 😀\n"));
  EXPECT_THAT(out_, HasSubstr("longer than 32767 bytes as a line: 1\n    " + In("a.txt") +
                              ":4: 40,006 bytes\n"));
  EXPECT_THAT(out_, HasSubstr("bytes that are not text in the source's encoding: 1\n    " +
                              In("a.txt") + ":5: byte 0xFF is not UTF-8\n"));

  // With a substitute and a prefecture for the rest, everything is written.
  ASSERT_EQ(Run({"--replace", "--substitute", "〓", "--default-pref", "沖縄", "@a.txt", "@2026"}),
            kImportSomeLeftOut);  // the long line still cannot be written
  EXPECT_EQ(File("2026", 13), Lines({"東京都港区 1", "東京都港区 〓 2", "東京都港区 〓 5"}));
  EXPECT_EQ(File("2026", 47), Lines({"住所不明 3"}));
  EXPECT_THAT(out_, HasSubstr("2 characters replaced by 〓"));
  EXPECT_THAT(out_, HasSubstr("1 record without a prefecture filed under 沖縄県"));
}

TEST_F(ImportTest, OneSubstituteForAPictureOfSeveralCharacters) {
  // A family (three people joined by zero width joiners), a heart with its
  // variation selector, a thumb with its skin tone.
  dir_.WriteFile("a.txt",
                 "東京都 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                 "\xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n");
  // This also covers the form with '='. Eight code points besides the blanks and 東京都 must shrink
  // to three substitutes: five for the family, two for the heart and one pair for the thumb would
  // otherwise show as more.
  ASSERT_EQ(Run({"--substitute=〓", "@a.txt", "@2026"}), kImportAllWritten) << out_;
  EXPECT_EQ(File("2026", 13), Lines({"東京都 〓 〓 〓"}));
}

TEST_F(ImportTest, ColumnsPrefectureColumnSeparatorAndHeaders) {
  dir_.WriteFile("a.tsv", "13\t山田\t港区\tx\n27\t佐藤\t北区\ty\n");
  ASSERT_EQ(
      Run({"--pref-column", "1", "--columns", "2,4,3", "--separator", " / ", "@a.tsv", "@2026"}),
      kImportAllWritten)
      << err_;
  // Column 1 decides the file though it is not written, and the rest follow in the order 2, 4, 3.
  // Since the first record yields 13, it is data and not a header.
  EXPECT_EQ(File("2026", 13), Lines({"山田 / x / 港区"}));
  EXPECT_EQ(File("2026", 27), Lines({"佐藤 / y / 北区"}));
  EXPECT_THAT(out_, Not(HasSubstr("header")));

  // A header that names a prefecture is data unless said otherwise.
  dir_.WriteFile("b.csv", "都道府県,名前\r\n東京都,山田\r\n");
  ASSERT_EQ(Run({"--replace", "@b.csv", "@2026"}), kImportAllWritten);
  EXPECT_EQ(File("2026", 13), Lines({"東京都　山田"}));
  EXPECT_THAT(out_, HasSubstr("the first line taken for a header"));
  // 都道府県 names no prefecture, so with the header rule off its record takes the default, 1, while
  // the record of 東京都 still goes to 13.
  ASSERT_EQ(Run({"--replace", "--no-header", "--default-pref", "1", "@b.csv", "@2026"}),
            kImportAllWritten);
  EXPECT_EQ(File("2026", 1), Lines({"都道府県　名前"}));
  // Plain lines are never guessed to have a header, so --header is what drops the first one here.
  // The comma stays, because a line is a single field.
  ASSERT_EQ(Run({"--replace", "--header", "--format", "lines", "@b.csv", "@2026"}),
            kImportAllWritten);
  EXPECT_EQ(File("2026", 13), Lines({"東京都,山田"}));
}

TEST_F(ImportTest, Cp932SourcesAndTheEncodingOption) {
  // The second record ends in 0x85 0x40, a pair that CP932 assigns no character, so the record is
  // left out and both bytes are named.
  dir_.WriteFile("a.csv", Sjis("東京都港区,山田") + "\r\n" + Sjis("京都府,") + "\x85\x40\r\n");
  ASSERT_EQ(Run({"@a.csv", "@2026"}), kImportSomeLeftOut);
  EXPECT_EQ(File("2026", 13), Lines({"東京都港区　山田"}));
  EXPECT_THAT(out_, HasSubstr("Shift-JIS (CP932), CSV"));
  EXPECT_THAT(out_, HasSubstr(":2: bytes 0x85 0x40\n"));
  // UTF-8 read as what it is not: every line is left out, so nothing is made.
  dir_.WriteFile("b.csv", "東京都港区,山田\r\n");
  ASSERT_EQ(Run({"--input-encoding", "cp932", "@b.csv", "@2027"}), kImportNothing);
  EXPECT_THAT(err_, HasSubstr("no record could be written"));
  // Nothing was written, so the folder under construction is abandoned and the set never appears.
  EXPECT_FALSE(fs::exists(In("2027")));
}

TEST_F(ImportTest, ReplacesOnlyWhenAskedAndKeepsTheOldSet) {
  dir_.WriteFile("a.txt", "東京都 new\n");
  // Content no import would write, as it lacks the end mark, so the old file can be recognized
  // wherever it ends up.
  dir_.WriteFile("2026/13.dat", "old\r\n");
  ASSERT_EQ(Run({"@a.txt", "@2026"}), kImportNothing);
  EXPECT_THAT(err_, HasSubstr("exists: give --replace"));
  EXPECT_EQ(File("2026", 13), "old\r\n");

  ASSERT_EQ(Run({"--replace", "@a.txt", "@2026"}), kImportAllWritten) << err_;
  EXPECT_EQ(File("2026", 13), Lines({"東京都 new"}));
  EXPECT_EQ(File("2026.old", 13), "old\r\n");
  EXPECT_THAT(out_, HasSubstr("now kept as " + In("2026.old")));

  // Once more: the kept set is the one before, the older one is gone.
  dir_.WriteFile("a.txt", "東京都 newer\n");
  ASSERT_EQ(Run({"--replace", "@a.txt", "@2026"}), kImportAllWritten) << err_;
  EXPECT_EQ(File("2026", 13), Lines({"東京都 newer"}));
  EXPECT_EQ(File("2026.old", 13), Lines({"東京都 new"}));
  EXPECT_THAT(out_, HasSubstr("The older kept set was removed"));
  EXPECT_EQ(Names(), (std::set<std::string>{"a.txt", "2026", "2026.old"}));

  // A kept set with a folder in it is not removed: nothing changes.
  fs::create_directory(In("2026.old/sub"));
  // The kept set cannot make room, so the new set is not put in place. The checks after it show
  // that the current set survives and the folder built for this run is gone.
  ASSERT_EQ(Run({"--replace", "@a.txt", "@2026"}), kImportNothing);
  EXPECT_EQ(File("2026", 13), Lines({"東京都 newer"}));
  EXPECT_EQ(Names(), (std::set<std::string>{"a.txt", "2026", "2026.old"}));
}

TEST_F(ImportTest, RefusalsChangeNothing) {
  dir_.WriteFile("a.txt", "東京都 x\n");
  dir_.WriteFile("file", "x");
  // The length is given because the text holds a NUL, at which a plain literal would end.
  dir_.WriteFile("u16.txt", std::string("\xFF\xFEx\0", 4));
  // Each case pairs arguments with a piece of the message expected. In the one with --format
  // followed by a source, the option takes the source for its value, and the piece stops at the
  // quote because the full path depends on the temporary folder.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{}, "no SOURCE and no DATASET"},
      {{"@a.txt"}, "no DATASET given"},
      {{"@missing.txt", "@2026"}, "cannot read"},
      {{"@a.txt", "@file"}, "is not a folder"},
      {{"@u16.txt", "@2026"}, "is UTF-16 text"},
      {{"--input-encoding", "latin1", "@a.txt", "@2026"}, "--input-encoding: 'latin1'"},
      {{"--encoding", "latin1", "@a.txt", "@2026"}, "--encoding: 'latin1'"},
      {{"--columns", "0", "@a.txt", "@2026"}, "--columns: '0'"},
      {{"--pref-column", "x", "@a.txt", "@2026"}, "--pref-column: 'x'"},
      {{"--default-pref", "東京県", "@a.txt", "@2026"}, "--default-pref: no prefecture '東京県'"},
      {{"--substitute", "😀", "@a.txt", "@2026"}, "--substitute: '😀'"},
      {{"--bogus", "@a.txt", "@2026"}, "unknown option '--bogus'"},
      {{"--format", "@a.txt", "@2026"}, "--format: '"},
      {{"@a.txt", "@."}, "names no folder to make"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(Run(c.args), kImportNothing);
    EXPECT_THAT(err_, HasSubstr(c.says));
    // Checked after each case, so a refusal that made or removed something is caught where it
    // happens and not in a later case.
    EXPECT_EQ(Names(), (std::set<std::string>{"a.txt", "file", "u16.txt"}));
  }
}

TEST_F(ImportTest, SeveralSourcesInTheirOrderAndTheLeftoversOfAStop) {
  dir_.WriteFile("a.txt", "東京都 a1\n東京都 a2\n");
  dir_.WriteFile("b.csv", "東京都,b1\r\n");
  // Named as an import names the folder it builds in, to stand for one that was killed.
  fs::create_directory(In("2026.import-zz9zz9"));
  ASSERT_EQ(Run({"@a.txt", "@b.csv", "@2026"}), kImportAllWritten);
  // Lines keep the order of the sources and of the records in them. Only b1 has the full-width
  // blank: its CSV fields were joined, while a line of a.txt is one field and keeps its own blank.
  EXPECT_EQ(File("2026", 13), Lines({"東京都 a1", "東京都 a2", "東京都　b1"}));
  EXPECT_THAT(out_, HasSubstr("2026.import-zz9zz9 was left by an import that did not end"));
  // The leftover is reported and not removed.
  EXPECT_TRUE(fs::exists(In("2026.import-zz9zz9")));
}

}  // namespace
}  // namespace tesora::data
