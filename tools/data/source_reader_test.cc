/*
 * Feeds byte strings to SourceReader through a file in a fake environment and compares what comes
 * out. ReadAll runs a source to its end and copies each record's fields, line and flags, because
 * the reader refills one SourceRecord, then adds the format, encoding and byte-order mark the
 * reader settled on. Most tests check that copy for structure, limits and the choices made from
 * name or bytes. The sample functions are also called directly, without a reader.
 */
#include "source_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/fake_env.h"

namespace tesora::data {
namespace {

struct Read {
  std::vector<std::vector<std::string>> records;  // the fields of each
  std::vector<uint64_t> lines;
  std::vector<std::string> flags;  // "e" empty, "l" too long, "q" unclosed quote, per record
  Format format = Format::kAuto;
  Encoding encoding = Encoding::kAuto;
  bool bom = false;
};

Read ReadAll(const std::string& bytes, const std::string& name = "a.csv",
             Format format = Format::kAuto, Encoding encoding = Encoding::kAuto) {
  FakeEnv env;
  env.SetFile(FakePath("/x/") + name, bytes);
  std::unique_ptr<ReadableFile> file;
  EXPECT_TRUE(env.OpenRead(FakePath("/x/") + name, &file).ok());
  // The reader keeps a plain pointer to the file, so `file` is declared first and outlives it.
  SourceReader reader(file.get(), format, encoding, name);
  Read r;
  SourceRecord rec;
  bool end = false;
  while (reader.Next(&rec, &end).ok() && !end) {
    // The vector is reused and may hold more strings than this record has fields, so only the
    // first field_count are copied.
    r.records.emplace_back(rec.fields.begin(), rec.fields.begin() + rec.field_count);
    r.lines.push_back(rec.line);
    r.flags.push_back(std::string(rec.empty ? "e" : "") + (rec.too_long ? "l" : "") +
                      (rec.unclosed_quote ? "q" : ""));
  }
  // With kAuto these are settled inside Next, so they are read after the loop.
  r.format = reader.format();
  r.encoding = reader.encoding();
  r.bom = reader.had_bom();
  return r;
}

using Fields = std::vector<std::vector<std::string>>;

TEST(SourceReaderTest, CsvFieldsQuotesAndLineEnds) {
  const struct {
    const char* name;
    std::string bytes;
    Fields records;
    std::vector<uint64_t> lines;
  } kCases[] = {
      {"plain", "a,b,c\r\nd,e\r\n", {{"a", "b", "c"}, {"d", "e"}}, {1, 2}},
      {"LF and CR alone", "a\nb\rc", {{"a"}, {"b"}, {"c"}}, {1, 2, 3}},
      {"quoted comma and quote", "\"a,b\",\"say \"\"hi\"\"\"\r\n", {{"a,b", "say \"hi\""}}, {1}},
      {"line breaks in quotes become one blank each",
       "\"x\r\ny\",\"p\nq\rr\"\r\nnext\r\n",
       {{"x y", "p q r"}, {"next"}},
       {1, 5}},
      {"empty fields", ",,\r\n", {{"", "", ""}}, {1}},
      {"a quote inside a field is kept", "ab\"c,\"d\"e\r\n", {{"ab\"c", "de"}}, {1}},
      {"NUL dropped, final end mark dropped", std::string("a\0b,c\r\n\x1A", 8), {{"ab", "c"}}, {1}},
      {"0x1A elsewhere kept", "a\x1A,b\r\n", {{"a\x1A", "b"}}, {1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Read r = ReadAll(c.bytes);
    EXPECT_EQ(r.format, Format::kCsv);
    EXPECT_EQ(r.records, c.records);
    EXPECT_EQ(r.lines, c.lines);
  }
}

TEST(SourceReaderTest, EmptyLinesUnclosedQuotesAndLimits) {
  Read r = ReadAll("a\r\n\r\n\r\nb\r\n");
  EXPECT_EQ(r.flags, (std::vector<std::string>{"", "e", "e", ""}));
  EXPECT_EQ(r.lines, (std::vector<uint64_t>{1, 2, 3, 4}));

  // The open quote takes in the line breaks as well, so both lines make one record that ends with
  // the source.
  r = ReadAll("a,\"never\r\nclosed\r\n");
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.flags[0], "q");

  // One byte over the limit: the field is cut, the rest of the record is still parsed, and the
  // next record starts with its flags reset.
  r = ReadAll(std::string(kMaxFieldBytes + 1, 'x') + ",y\r\nz\r\n");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.flags[0], "l");
  EXPECT_EQ(r.records[0][0].size(), kMaxFieldBytes);
  EXPECT_EQ(r.records[1], std::vector<std::string>{"z"});
}

TEST(SourceReaderTest, FormatFromTheNameOrTheFirstLine) {
  // A tab is looked for before the ".txt" ending matters; that ending only keeps a comma from
  // choosing CSV.
  EXPECT_EQ(ReadAll("a\tb\r\n", "x.txt").format, Format::kTsv);
  EXPECT_EQ(ReadAll("a,b\r\n", "x.txt").format, Format::kLines);
  EXPECT_EQ(ReadAll("a,b\r\n", "x").format, Format::kCsv);
  EXPECT_EQ(ReadAll("a b\r\n", "x").format, Format::kLines);
  EXPECT_EQ(ReadAll("a,b\tc\r\n", "X.TSV").format, Format::kTsv);
  EXPECT_EQ(ReadAll("a\tb\r\n", "x.CSV").format, Format::kCsv);
  // Plain lines keep commas, tabs and quotes.
  const Read r = ReadAll("\"a\",b\tc\r\n", "x.txt", Format::kLines);
  EXPECT_EQ(r.records, (Fields{{"\"a\",b\tc"}}));
  // TSV quotes as a spreadsheet writes it.
  EXPECT_EQ(ReadAll("\"a\tb\"\tc\r\n", "x.tsv").records, (Fields{{"a\tb", "c"}}));
}

TEST(SourceReaderTest, EncodingFromTheBytes) {
  Read r = ReadAll(
      "\xEF\xBB\xBF"
      "a,\xE6\x9D\xB1\r\n");
  EXPECT_TRUE(r.bom);
  EXPECT_EQ(r.encoding, Encoding::kUtf8);
  EXPECT_EQ(r.records, (Fields{{"a", "\xE6\x9D\xB1"}}));
  // None of these four bytes can begin a UTF-8 character, so the count is 0 valid to 4 invalid.
  EXPECT_EQ(ReadAll("a,\x93\x8c\x8b\x9e\r\n").encoding, Encoding::kCp932);
  EXPECT_EQ(ReadAll("a,b\r\n").encoding, Encoding::kAuto);
  // Said on the command line: taken as said, a byte-order mark aside.
  EXPECT_EQ(ReadAll("a,\xE6\x9D\xB1\r\n", "a.csv", Format::kAuto, Encoding::kCp932).encoding,
            Encoding::kCp932);
  EXPECT_EQ(ReadAll("\xEF\xBB\xBF"
                    "a\r\n",
                    "a.csv", Format::kAuto, Encoding::kCp932)
                .encoding,
            Encoding::kUtf8);
}

TEST(SourceReaderTest, EncodingOfSamples) {
  EXPECT_EQ(EncodingOfSample("abc", true), Encoding::kAuto);
  EXPECT_EQ(EncodingOfSample("\xE6\x9D\xB1\xE4\xBA\xAC", true), Encoding::kUtf8);
  EXPECT_EQ(EncodingOfSample("\x93\x8c\x8b\x9e", true), Encoding::kCp932);
  // A character cut off at the end of a sample that goes on is no evidence.
  EXPECT_EQ(EncodingOfSample("\xE6\x9D\xB1\xE4\xBA", false), Encoding::kUtf8);
  // Only two bytes remain at 0xE6, fewer than the four an unfinished sample must still have, so
  // counting stops with no evidence.
  EXPECT_EQ(EncodingOfSample("abc\xE6\x9D", false), Encoding::kAuto);
  // A byte that is not UTF-8 among many UTF-8 characters does not make it
  // Shift-JIS.
  std::string mostly;
  // UTF-8 needs at least 16 valid characters for each bad byte; 40 to 1 passes, 15 to 1 would not.
  for (int i = 0; i < 40; ++i) mostly += "\xE6\x9D\xB1";
  EXPECT_EQ(EncodingOfSample(mostly + "\xFF", true), Encoding::kUtf8);
  EXPECT_TRUE(
      StartsAsUtf16("\xFF\xFE"
                    "a"));
  EXPECT_FALSE(StartsAsUtf16("ab"));
}

// Records across the reader's blocks of 4 MiB: none is cut or lost, and
// their line numbers go on.
TEST(SourceReaderTest, RecordsAcrossBlocks) {
  std::string bytes;
  size_t records = 0;
  // Nine MiB takes three reads, so the records cross two block boundaries.
  while (bytes.size() < (size_t{9} << 20)) {
    bytes += std::to_string(records) + ",\"two\r\nlines\",\xE6\x9D\xB1\r\n";
    ++records;
  }
  const Read r = ReadAll(bytes);
  ASSERT_EQ(r.records.size(), records);
  for (size_t i = 0; i < records; i += 9973) {
    EXPECT_EQ(r.records[i],
              (std::vector<std::string>{std::to_string(i), "two lines", "\xE6\x9D\xB1"}));
    EXPECT_EQ(r.lines[i], 1 + 2 * i);
  }
}

}  // namespace
}  // namespace tesora::data
