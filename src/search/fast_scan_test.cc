#include "search/fast_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#ifndef _WIN32
#include "platform/testing/real_files.h"
#endif
#include "platform/testing/temp_folder.h"
#include "search/hit_counts.h"
#include "search/match_plan.h"
#include "search/result_text.h"
#include "search/testing/scan_diff.h"

namespace tesora {
namespace {

using ::testing::HasSubstr;

// The configurations the generated cases run under: every kernel this
// machine has; chunks so small that a line crosses many of them, of a few
// blocks, and the default; windows of one step and of full size; the three
// trail policies; one thread and several; the bytes read and mapped, each
// with and without the loader ahead of the chunks.
std::vector<FastScanConfig> Configs() {
  std::vector<FastScanConfig> configs;
  const SimdLevel levels[] = {SimdLevel::kAvx2, SimdLevel::kSse2, SimdLevel::kPlain};
  int i = 0;
  for (SimdLevel level : levels) {
    if (!SimdSupported(level)) continue;
    for (size_t chunk : {size_t{61}, size_t{4096}, size_t{3 * 32768}, size_t{0}}) {
      for (ReadMethod read : {ReadMethod::kRead, ReadMethod::kMap}) {
        FastScanConfig c;
        c.simd = level;
        c.chunk_bytes = chunk;
        c.read = read;
        c.load = (i / 2) % 2 == 1 ? LoadAhead::kAlways : LoadAhead::kNever;
        c.window_bytes = i % 2 == 0 ? 64 : 16384;
        c.trail = static_cast<TrailPolicy>(i % 3);
        c.threads = i % 4 < 2 ? 1 : 3;
        // Second copies of chunks all the time.
        if (i % 8 >= 4) c.late_ns = 0;
        configs.push_back(c);
        ++i;
      }
    }
  }
  return configs;
}

std::string Name(const FastScanConfig& c) {
  return std::string(SimdName(c.simd)) + " chunk " + std::to_string(c.chunk_bytes) + " window " +
         std::to_string(c.window_bytes) + " trail " + std::to_string(static_cast<int>(c.trail)) +
         " threads " + std::to_string(c.threads) + (c.late_ns == 0 ? " copies" : "") +
         (c.read == ReadMethod::kMap    ? " mapped"
          : c.read == ReadMethod::kRead ? " read"
                                        : "") +
         (c.load == LoadAhead::kAlways ? " loaded ahead" : "");
}

// The configurations of one kernel, for cases about reading rather than
// matching.
std::vector<FastScanConfig> OneKernel(std::vector<FastScanConfig> configs) {
  const SimdLevel level = configs.front().simd;
  configs.erase(std::remove_if(configs.begin(), configs.end(),
                               [&](const FastScanConfig& c) { return c.simd != level; }),
                configs.end());
  return configs;
}

void ExpectSame(const DiffCase& c, const std::string& what,
                const std::vector<FastScanConfig>& configs = Configs()) {
  for (const FastScanConfig& config : configs) {
    const std::string why = CompareScans(c, config);
    ASSERT_EQ(why, "") << what << "; " << Name(config);
  }
}

// Bytes of every kind the line rules and the boundary rule care about.
const std::vector<std::string> kPieces = {
    "\r",
    "\n",
    "\r\n",
    std::string(1, '\0'),
    "\x1a",
    "\x81\x40" /* 　 */,
    "@",
    "\x82\x50" /* １ */,
    "P",
    "ab",
    "\x93\x8c" /* 東 */,
    "\x81",
    "\xfc",
    "\xe0\xe0",
    " ",
    "b",
    "\x8b\x9e" /* 京 */,
    "a",
};

std::string Noise(std::mt19937& rng, size_t pieces) {
  std::string s;
  for (size_t i = 0; i < pieces; ++i) {
    if (rng() % 4 == 0) {
      s.push_back(static_cast<char>(rng()));
    } else {
      s += kPieces[rng() % kPieces.size()];
    }
  }
  return s;
}

// A word that occurs somewhere in `data` (as bytes; not always at a
// boundary), or one of the pieces.
std::string WordFrom(std::mt19937& rng, const std::string& data) {
  if (data.empty() || rng() % 4 == 0) return kPieces[rng() % kPieces.size()];
  const size_t at = rng() % data.size();
  return data.substr(at, 1 + rng() % 4);
}

TEST(FastScanDiffTest, RandomBytes) {
  std::mt19937 rng(1);
  for (int iter = 0; iter < 60; ++iter) {
    DiffCase c;
    const int files = 1 + static_cast<int>(rng() % 3);
    std::string all;
    for (int f = 0; f < files; ++f) {
      c.request.flags[static_cast<size_t>(f)] = 1;
      std::string data = Noise(rng, rng() % 3000);
      all += data;
      c.files[static_cast<size_t>(f)] = std::move(data);
    }
    const int words = 1 + static_cast<int>(rng() % 3);
    for (int w = 0; w < words; ++w) c.request.words[rng() % kWordCount] = WordFrom(rng, all);
    ExpectSame(c, "iteration " + std::to_string(iter));
  }
}

// Lines of pieces, some holding the words, about `hits` of them in all.
TEST(FastScanDiffTest, HitsAroundTheLimit) {
  std::mt19937 rng(2);
  const std::string word = "\x93\x8c\x8b\x9e";  // 東京
  for (int hits : {999, 1000, 1001, 1500}) {
    for (int files : {1, 3}) {
      DiffCase c;
      c.request.words[0] = word;
      c.request.words[3] = "a";
      c.request.flags[kNationwideFlag - 1] = 1;
      // Every file but the selected ones is missing: nationwide fails at
      // file files+1 unless the limit comes first.
      int left = hits;
      for (int f = 0; f < files; ++f) {
        std::string data;
        const int here = f + 1 == files ? left : left / 2;
        left -= here;
        for (int i = 0; i < here; ++i) {
          data += Noise(rng, rng() % 6) + word + "a" + Noise(rng, rng() % 4);
          // Lines that hold only one of the words, or the word on a second byte.
          if (i % 3 == 0) data += "\r\n\x81" + word.substr(1) + "a";
          if (i % 5 == 0) data += "\r\n" + word;
          data += i % 7 == 0 ? "\r" : "\r\n";
        }
        c.files[static_cast<size_t>(f)] = std::move(data);
      }
      ExpectSame(c, std::to_string(hits) + " hits in " + std::to_string(files) + " files");
    }
  }
}

TEST(FastScanDiffTest, LongLines) {
  struct Case {
    size_t length;  // content bytes of the long line
    size_t nuls;    // NULs spread over it (they do not count)
    const char* end;
    bool after_limit;  // 1000 hits come before it
  };
  const Case cases[] = {
      {32766, 0, "\r\n", false},     {32767, 0, "\r\n", false}, {32768, 0, "\r\n", false},
      {32769, 0, "", false},         {32767, 0, "", false},     {32767, 0, "\x1a", false},
      {32768, 0, "\x1a", false},     {32767, 40, "\r", false},  {32768, 40, "\r", false},
      {20000, 20000, "\r\n", false}, {32768, 0, "\r\n", true},  {40000, 0, "\r\n", true},
  };
  std::mt19937 rng(3);
  for (const Case& k : cases) {
    for (const bool matching : {false, true}) {
      DiffCase c;
      c.request.words[0] = "ab";
      c.request.flags[0] = 1;
      std::string data;
      if (k.after_limit) {
        for (int i = 0; i < 1000; ++i) data += "x ab\r\n";
      } else {
        data += "ab 1\r\nzz\r\n";
      }
      std::string line(k.length, 'x');
      // A hit at the start, before any window without a line end, and in the middle.
      if (matching) {
        line.replace(1, 2, "ab");
        line.replace(k.length / 2, 2, "ab");
      }
      for (size_t i = 0; i < k.nuls; ++i) line.insert(rng() % line.size(), 1, '\0');
      data += line + k.end;
      if (*k.end != 0) data += "ab after\r\n";
      c.files[0] = data;
      ExpectSame(c, "length " + std::to_string(k.length) + " nuls " + std::to_string(k.nuls) +
                        (matching ? " matching" : ""));
    }
  }
}

// NULs in most lines: words that only form once the NULs are dropped, NULs
// that make a character of the bytes around them, lines with and without
// the rarest byte of the words, lines across windows and chunks.
TEST(FastScanDiffTest, NulsInLines) {
  const std::string nul(1, '\0');
  const std::vector<std::string> pieces = {"a",    "b", "ab",       nul,        nul + nul,
                                           "\x81", "@", "x",        "\x93\x8c", "\x8b\x9e",
                                           " ",    "Z", "\x81\x40", "!"};
  // With "ab" and "!", the anchor is "ab" and the rarest byte is '!'.
  const std::vector<Words> words = {{"ab"},     {"\x81@"},  {"Zb", "a"}, {"\x93\x8c\x8b\x9e"},
                                    {"x", "@"}, {"ab", "!"}};
  std::mt19937 rng(9);
  for (int iter = 0; iter < 48; ++iter) {
    DiffCase c;
    c.request.words = words[static_cast<size_t>(iter) % words.size()];
    c.request.flags[0] = 1;
    std::string data;
    // From a NUL on every line to one in a few.
    const unsigned every = 1 + static_cast<unsigned>(iter % 4) * 3;
    for (int line = 0; line < 300; ++line) {
      std::string l;
      const size_t n = rng() % 40;
      for (size_t i = 0; i < n; ++i) l += pieces[rng() % pieces.size()];
      if (rng() % every == 0) l.insert(l.empty() ? 0 : rng() % l.size(), nul);
      data += l + (line % 9 == 0 ? "\r" : "\r\n");
    }
    c.files[0] = std::move(data);
    ExpectSame(c, "iteration " + std::to_string(iter));
  }
  // The rarest byte of the words ('!') in the part of a line before a window
  // with a NUL, the anchor ("ST": two bytes that are rarer together) after
  // the NUL: for windows of 64 bytes, a window without a NUL and one with.
  for (const std::string& after : {nul + "ST", "S" + nul + "T", "ST" + nul}) {
    DiffCase c;
    c.request.words = {"ST", "!"};
    c.request.flags[0] = 1;
    c.files[0] =
        "line 1\r\n" + std::string(50, 'x') + "!" + std::string(10, 'y') + after + "\r\nST !\r\n";
    ExpectSame(c, "the rarest byte before the window");
  }
}

// Lines of up to the limit, a few windows long, with hits and NULs in them:
// they are searched as any line is, and only a line that may be too long
// is read the exact way.
TEST(FastScanDiffTest, LinesNearTheLimit) {
  std::mt19937 rng(10);
  for (int iter = 0; iter < 12; ++iter) {
    DiffCase c;
    c.request.words[0] = "ab";
    c.request.words[1] = iter % 3 == 0 ? "" : "\x81@";
    c.request.flags[0] = 1;
    std::string data;
    for (int line = 0; line < 6; ++line) {
      const size_t length = kMaxLineBytes - 3 * 16384 / 2 + rng() % (3 * 16384 / 2 + 8);
      std::string l(length, 'x');
      for (int k = 0; k < 3; ++k) {
        const size_t at = rng() % (length - 4);
        l.replace(at, 4, rng() % 2 == 0 ? "ab\x81@" : "a\x81@b");
      }
      if (iter % 2 == 1) l[rng() % length] = '\0';
      data += l + "\r\n";
    }
    c.files[0] = std::move(data);
    ExpectSame(c, "iteration " + std::to_string(iter));
  }
}

TEST(FastScanDiffTest, ReadFailures) {
  std::mt19937 rng(4);
  // A file of a little over one block with a hit on most lines.
  std::string data;
  while (data.size() < kBlockBytes + 5000) data += "line ab " + Noise(rng, rng() % 8) + "\r\n";
  std::vector<uint64_t> offsets = {0, 1, data.size() - 1, data.size() - 2, data.size()};
  for (int d : {-2, -1, 0, 1, 2}) offsets.push_back(kBlockBytes + d);
  offsets.push_back(rng() % data.size());
  // A failing read sends the file back to the line reader, which is slow:
  // chunks smaller than a block add nothing here but time.
  std::vector<FastScanConfig> configs;
  for (const FastScanConfig& config : Configs()) {
    if (config.chunk_bytes == 0 || config.chunk_bytes >= 4096) configs.push_back(config);
  }
  for (const uint64_t at : offsets) {
    for (const int hits_before : {0, 990}) {
      DiffCase c;
      c.request.words[0] = "ab";
      c.request.flags[0] = c.request.flags[1] = 1;
      std::string first;
      for (int i = 0; i < hits_before; ++i) first += "ab\r\n";
      c.files[0] = first;
      c.files[1] = data;
      c.fail_read_after[1] = at;
      ExpectSame(c, "failing from byte " + std::to_string(at), configs);
    }
  }
  // The end test in front of a last byte that fails, after the line that
  // makes the 1000th hit: the limit comes after the end test.
  for (const bool end_mark : {false, true}) {
    DiffCase c;
    c.request.words[0] = "ab";
    c.request.flags[0] = 1;
    std::string f;
    for (int i = 0; i < 999; ++i) f += "ab\r\n";
    while (f.size() < kBlockBytes - 4) f += "zz\r\n";
    f += "ab\r\n";  // the 1000th hit ends with the first block
    f += end_mark ? "\x1a" : "q";
    c.files[0] = f;
    c.fail_read_after[0] = f.size() - 1;
    ExpectSame(c, "the last byte fails", configs);
  }
  // The same after a last line that a chunk reads on by itself in whole
  // blocks (its NULs make it long without making it too long), up to just in
  // front of the failing byte.
  {
    DiffCase c;
    c.request.words[0] = "ab";
    c.request.flags[0] = 1;
    std::string f;
    for (int i = 0; i < 999; ++i) f += "ab\r\n";
    f += "ab" + std::string(2 * kBlockBytes - 2 - f.size() - 2, '\0') + "\r\nq";
    c.files[0] = f;
    c.fail_read_after[0] = f.size() - 1;
    ExpectSame(c, "the last byte fails after a long line", configs);
  }
}

// A failing disk fails whole blocks for the line reader, which reads every
// block it needs in full, but through a mapping a failing page faults only
// when it is read. Where the scan stops early in a block — at a line too
// long, at the limit — and a later page of that block fails (or of the block
// after a CR that ends one, which the line reader reads to look for a LF),
// the result is the line reader's I/O error, not "line too long" or the
// limit.
TEST(FastScanDiffTest, FailingPagesOfABlockTheLineReaderNeeds) {
  std::vector<FastScanConfig> configs;
  for (const FastScanConfig& config : OneKernel(Configs())) {
    if (config.chunk_bytes == 0 || config.chunk_bytes >= 4096) configs.push_back(config);
  }
  struct Case {
    std::string what;
    std::string file;
    uint64_t block;  // the block whose pages fail, one at a time
  };
  std::vector<Case> cases;
  auto filled = [](std::string f) {
    while (f.size() < 200000) f += "zz ab\r\n";
    return f;
  };
  // Byte number 32768 of the long line lies early in block 1.
  for (const size_t before : {size_t{100}, size_t{20000}, size_t{32760}}) {
    std::string f = std::string(before, 'z') + "\r\n" + std::string(kMaxLineBytes + 500, 'x');
    cases.push_back({"a line too long after " + std::to_string(before) + " bytes",
                     filled(f + "\r\n"), kBlockBytes});
  }
  // The same for a line that NULs spread over many chunks.
  {
    std::string f = "ab" + std::string(300000, '\0') + std::string(kMaxLineBytes, 'x') + "\r\n";
    const uint64_t too_many = 2 + 300000 + kMaxLineBytes - 2;
    cases.push_back(
        {"a line too long over many chunks", filled(f), too_many / kBlockBytes * kBlockBytes});
  }
  // The 1000th hit ends with a CR that is the last byte of a block.
  for (const uint64_t block : {uint64_t{kBlockBytes}, uint64_t{2 * kBlockBytes}}) {
    for (const char* after : {"q", "\n"}) {
      std::string f;
      for (int i = 0; i < 999; ++i) f += "ab\r\n";
      while (f.size() < block - 40) f += "zz\r\n";
      f += "ab" + std::string(block - 1 - f.size() - 2, 'y') + "\r" + after;
      cases.push_back({std::string("the 1000th hit's CR ends block ") +
                           std::to_string(block / kBlockBytes) +
                           (*after == '\n' ? ", a LF after it" : ""),
                       filled(f), block});
    }
  }
  for (const Case& k : cases) {
    for (uint64_t page = 0; page < kBlockBytes; page += 4096) {
      DiffCase c;
      c.request.words[0] = "ab";
      c.request.flags[0] = 1;
      c.files[0] = k.file;
      c.fail_read_after[0] = k.block + page;
      ExpectSame(c, k.what + ", failing from byte " + std::to_string(k.block + page), configs);
    }
  }
}

// Lines that run over many chunks, most of their bytes NULs (a part of a
// file that is sparse or was filled with zeros): each chunk they cross hands
// on its part, and the line is decided where it ends. Words that form only
// once the NULs are dropped, lines that end right at a chunk's edge or at the
// end of the bytes it reads past it, lines too long made of parts, the limit
// on such a line, an end mark after NULs, and reads that fail among them.
TEST(FastScanDiffTest, LinesOverManyChunks) {
  const std::string nul(1, '\0');
  std::mt19937 rng(11);
  auto nuls = [&] {
    static const size_t kRuns[] = {1, 100, 1023, 1024, 1025, 4095, 4096, 30000, 70000, 150000};
    return std::string(kRuns[rng() % 10], '\0');
  };
  const std::vector<std::string> pieces = {"ab", "a",    "b",  "x",    std::string(5000, 'x'),
                                           "\r", "\r\n", "\n", "\x81", "@"};
  std::vector<DiffCase> cases;
  for (int iter = 0; iter < 16; ++iter) {
    DiffCase c;
    c.request.words[0] = "ab";
    if (iter % 4 == 3) c.request.words[1] = "x";
    c.request.flags[0] = 1;
    std::string f;
    if (iter % 4 == 1) {
      for (int i = 0; i < 999; ++i) f += "ab\r\n";
    }
    for (int part = 0; part < 24; ++part)
      f += rng() % 2 == 0 ? nuls() : pieces[rng() % pieces.size()];
    if (iter % 5 == 0) f += "ab" + nuls() + "\x1a";
    c.files[0] = f;
    if (iter % 3 == 2) c.fail_read_after[0] = rng() % f.size();
    cases.push_back(c);
  }
  // Lines whose CR lies at the last bytes a chunk of 4096 or 3 * 32768 bytes
  // reads past its end, short tail or long, or just after them, alone or
  // before a LF.
  for (const uint64_t chunk : {uint64_t{4096}, uint64_t{3 * 32768}}) {
    for (const uint64_t tail : {ChunkScanner::kTailBytes, ChunkScanner::kLongTailBytes}) {
      for (const int d : {-2, -1, 0, 1}) {
        for (const char* end : {"\r", "\r\n"}) {
          DiffCase c;
          c.request.words[0] = "ab";
          c.request.flags[0] = 1;
          const uint64_t cr = chunk + tail - 1 + static_cast<uint64_t>(d);
          c.files[0] = "z\r\na" + std::string(cr - 4, '\0') + end + "b\r\nab\r\n";
          cases.push_back(c);
        }
      }
    }
  }
  // A line of exactly the longest length, and one byte more, in parts.
  for (const size_t length : {kMaxLineBytes, kMaxLineBytes + 1}) {
    DiffCase c;
    c.request.words[0] = "ab";
    c.request.flags[0] = 1;
    const std::string bytes = "ab" + std::string(length - 2, 'y');
    std::string line;
    for (size_t at = 0; at < bytes.size(); at += 3001) {
      line += bytes.substr(at, 3001) + std::string(9000, '\0');
    }
    c.files[0] = "q\r\n" + line + "\r\nab\r\n";
    cases.push_back(c);
  }
  // A file of NULs alone, and one ending in an end mark.
  for (const char* tail : {"", "\x1a", "ab"}) {
    DiffCase c;
    c.request.words[0] = "ab";
    c.request.flags[0] = 1;
    c.files[0] = std::string(400000, '\0') + tail;
    cases.push_back(c);
  }
  for (size_t i = 0; i < cases.size(); ++i) ExpectSame(cases[i], "case " + std::to_string(i));
}

// A file that changes while it is searched — cut short, emptied, rewritten
// in place with other lines, grown — after any number of reads: every scan,
// on any number of threads and however it gets the bytes, gives a result
// that agrees with itself (each line listed holds the words, and the summary
// counts exactly the lines listed), or fails with a failure of the file.
TEST(FastScanDiffTest, FilesThatChange) {
  std::mt19937 rng(12);
  auto lines = [&](int n, int every, const std::string& word) {
    std::string d;
    for (int i = 0; i < n; ++i) {
      d += "line " + std::to_string(i) + (i % every == 0 ? " " + word : "") +
           (rng() % 50 == 0 ? std::string(3000, '\0') : "") + "\r\n";
    }
    return d;
  };
  struct Change {
    const char* what;
    std::function<std::string(const std::string&)> make;
  };
  const std::vector<Change> changes = {
      {"cut to a third", [](const std::string& d) { return d.substr(0, d.size() / 3); }},
      {"cut to a few bytes", [](const std::string& d) { return d.substr(0, 7); }},
      {"emptied", [](const std::string&) { return std::string(); }},
      {"rewritten without the word",
       [](const std::string& d) {
         std::string e = d;
         for (size_t at = e.find("ab"); at != std::string::npos; at = e.find("ab", at)) e[at] = 'z';
         return e;
       }},
      {"rewritten one byte later",
       [](const std::string& d) { return "x" + d.substr(0, d.size() - 1); }},
      {"grown", [](const std::string& d) { return d + d; }},
  };
  const std::vector<FastScanConfig> configs = OneKernel(Configs());
  for (const int hits : {600, 1500}) {
    const std::string data = lines(3 * hits, 3, "ab");
    for (const Change& change : changes) {
      for (const int reads : {0, 1, 2, 4, 9}) {
        DiffCase c;
        c.request.words[0] = "ab";
        c.request.flags[0] = c.request.flags[1] = 1;
        c.files[0] = data;
        c.files[1] = lines(30, 2, "ab");
        c.changes[0] = DiffCase::Change{reads, change.make(data)};
        ExpectSame(c,
                   std::string(change.what) + " after " + std::to_string(reads) + " reads, " +
                       std::to_string(hits) + " hits",
                   configs);
      }
    }
  }
}

// The chunk that holds the 1000th hit fails to read, because its tail
// reaches into the next block, which fails. The line reader, which takes the
// file over from its start, reads the first block only and succeeds: the
// lines that the chunks merged before reported must not be reported again.
TEST(FastScanDiffTest, LimitBeforeAReadFailureAfterMergedChunks) {
  DiffCase c;
  c.request.words[0] = "ab";
  c.request.flags[0] = 1;
  std::string f;
  for (int i = 0; i < 900; ++i) f += "ab\r\n";  // in the first chunk of 4096 bytes
  while (f.size() < kBlockBytes - 2000) f += "zz\r\n";
  for (int i = 0; i < 200; ++i) f += "ab\r\n";  // the 1000th hit in the first block
  while (f.size() < kBlockBytes + 2 * ChunkScanner::kTailBytes) f += "zz\r\n";
  c.files[0] = f;
  c.fail_read_after[0] = kBlockBytes + ChunkScanner::kTailBytes / 2;
  std::vector<FastScanConfig> configs;
  for (const FastScanConfig& config : Configs()) {
    if (config.chunk_bytes == 4096) configs.push_back(config);
  }
  ExpectSame(c, "a read failure after the limit", configs);
}

TEST(FastScanDiffTest, MissingAndRefusedFiles) {
  for (int hits : {10, 1000}) {
    for (Reason reason : {Reason::kNotFound, Reason::kAccessRefused}) {
      DiffCase c;
      c.request.words[0] = "ab";
      c.request.flags[kNationwideFlag - 1] = 1;
      std::string two;
      for (int i = 0; i < hits; ++i) two += "ab\r\n";
      c.files[0] = "ab\r\n";
      c.files[1] = two;
      c.files[2] = "ab\r\n";
      c.fail_open[2] = reason;
      for (int code = 4; code <= kPrefectureCount; ++code) c.files[code - 1] = "ab ab\r\n";
      ExpectSame(c, std::to_string(hits) + " hits");
      c.fail_open[2] = Reason::kOk;
      c.files[2].reset();
      ExpectSame(c, std::to_string(hits) + " hits, file 3 missing");
    }
  }
}

// The file's last bytes: the end mark, a CR or CR LF at the very end, a NUL,
// and the words right in front of them.
TEST(FastScanDiffTest, FileEnds) {
  const std::string nul(1, '\0');
  const std::vector<std::string> tails = {
      "",       "\x1a",       "\r",     "\r\n",       "\r\n\x1a", "\r\x1a", "\x1a\x1a",
      "\n",     "\n\x1a",     nul,      nul + "\x1a", "\r" + nul, "b",      "b\x1a",
      "ab\x1a", "\r\nab\x1a", "\r\nab", "\x81",       "\x81\x1a",
  };
  const std::vector<Words> words = {{"ab"}, {"b"}, {"\x1a"}, {"b\x1a"}, {"\n"}, {}, {"\x81"}};
  // Files this small fit in one chunk or cross many: two sizes per kernel.
  std::vector<FastScanConfig> configs;
  for (const FastScanConfig& config : Configs()) {
    if (config.chunk_bytes != 0 && config.chunk_bytes <= 4096) configs.push_back(config);
  }
  for (const std::string& tail : tails) {
    for (const Words& w : words) {
      for (const std::string& head : {std::string("ab"), std::string("x\r\nab"), std::string()}) {
        DiffCase c;
        c.request.words = w;
        c.request.flags[0] = c.request.flags[1] = 1;
        c.files[0] = head + tail;
        c.files[1] = "ab\r\n";
        ExpectSame(c, "tail of " + std::to_string(tail.size()) + " bytes, word " + w[0], configs);
      }
    }
  }
}

// Words that look like second bytes, among many characters that end in them
// and long runs of lead-range bytes: the kernels switch to dropping second
// bytes in the middle of windows, and must know the state at the switch.
TEST(FastScanDiffTest, SecondByteLookAlikes) {
  const std::vector<std::string> tokens = {"\x81\x40", "\x81\x40", "\x81\x40", "\x81\x81",
                                           "\x82\x50", "@",        "P",        "\xe0\x40",
                                           "\x81",     "a",        "\r\n"};
  std::mt19937 rng(7);
  for (int iter = 0; iter < 25; ++iter) {
    DiffCase c;
    // Lead-range words too: in a run of lead-range bytes every other
    // position is a second byte.
    static const char* const kWords[] = {"@", "P", "@a", "\x81", "\x81\x81\x40"};
    c.request.words[0] = kWords[iter % 5];
    if (iter % 4 == 0) c.request.words[1] = "a";
    c.request.flags[0] = 1;
    std::string data;
    while (data.size() < 5000) {
      // A long run of lead-range bytes now and then, odd or even.
      if (rng() % 40 == 0) data += std::string(rng() % 200, '\x81');
      data += tokens[rng() % tokens.size()];
    }
    c.files[0] = data;
    ExpectSame(c, "iteration " + std::to_string(iter));
  }
}

// Lines that hold a dense word and a rare one, so that the scan moves its
// anchor from the one that looked rarer to the other in the middle of lines.
TEST(FastScanDiffTest, AnchorMovesMidLine) {
  DiffCase c;
  c.request.words[0] = "b";  // looks rarer than "ZQ", but fills the data
  c.request.words[1] = "ZQ";
  c.request.flags[0] = 1;
  // In windows of 64 bytes: the first one's b's move the anchor to "ZQ" at
  // byte 64, inside the second line, whose "ZQ" comes before that byte and
  // its "b" after it.
  c.files[0] = std::string(40, 'b') + "\r\nZQ" + std::string(30, 'x') + "b\r\nend\r\n";
  ExpectSame(c, "the anchor moves at byte 64");
  std::mt19937 rng(6);
  for (int iter = 0; iter < 20; ++iter) {
    std::string data;
    while (data.size() < 6000) {
      const int part = static_cast<int>(rng() % 4);
      if (part == 0) data += std::string(rng() % 80, 'b');
      if (part == 1) data += "ZQ";
      if (part == 2) data += std::string(rng() % 40, 'x');
      if (part == 3) data += "\r\n";
    }
    c.files[0] = data;
    ExpectSame(c, "iteration " + std::to_string(iter));
  }
}

TEST(FastScanDiffTest, WordsOfEveryKind) {
  const std::string data =
      "\x93\x8c\x8b\x9e\x93\x73\x81\x40\x82\x50\x82\x51 ab@\r\n"  // 東京都　１２ ab@
      "@\x81\x40\x81\x40 \x82\x50P\r\n"
      "   \r\n\r\n\x1a\x1a a\nb\r"
      "\x81\x40\x81\x40\x81\x40\r\n"
      "ab" +
      std::string(1, '\0') + "cd \x81" + std::string(1, '\0') + "\x40\r\n";
  const std::vector<Words> cases = {
      {"@"},
      {"P"},
      {"\x40"},
      {"\x81\x40"},
      {"\x81\x40\x81\x40"},
      {" "},
      {"   "},
      {"abcd"},
      {"\x81\x40", "@"},
      {"a\nb"},
      {"\x1a"},
      {"\r"},
      {std::string(1, '\0')},
      {"\x93\x8c\x8b\x9e\x93\x73\x81\x40\x82\x50\x82\x51 ab@"},   // the whole line
      {"\x93\x8c\x8b\x9e\x93\x73\x81\x40\x82\x50\x82\x51 ab@x"},  // longer than the line
      {"\x8b\x9e\x93\x73", "\x93\x8c\x8b\x9e"},                   // overlapping words
      {"ab", "ab", "@", "\x81\x40", " ", "\x82\x50"},             // six words
      {},                                                         // no word
      {"", "", "b"},
  };
  for (const Words& words : cases) {
    DiffCase c;
    c.request.words = words;
    c.request.flags[0] = 1;
    c.files[0] = data;
    ExpectSame(c, "word " + words[0]);
  }
}

// The failure semantics, spelled out rather than only compared.
class FastScanTest : public ::testing::Test {
 protected:
  FastScanTest() { env_.AddFolder(FakePath("/d")); }
  void SetLines(int code, int hits, const std::string& other = "") {
    std::string d;
    for (int i = 0; i < hits; ++i) d += "hit " + std::to_string(i) + "\r\n";
    env_.SetFile(DataFileName(FakePath("/d"), code), d + other);
  }
  ScanRequest Request(std::initializer_list<int> codes) {
    ScanRequest r;
    r.words[0] = "hit";
    r.data_folder = FakePath("/d");
    for (int code : codes) r.flags[code - 1] = 1;
    return r;
  }
  static FastScanConfig Threads(int n) {
    FastScanConfig c;
    c.threads = n;
    c.chunk_bytes = 4096;
    return c;
  }
  ResultText Fast(const ScanRequest& request, const FastScanConfig& config,
                  ScanProgress* progress = nullptr) {
    ResultText r;
    RunFastScan(request, &env_, config, &r, progress);
    return r;
  }
  FakeEnv env_;
};

// A file that the system's cache lacks is loaded into it ahead of the
// chunks, the pieces of it that the cache lacks and each byte once, unless
// it is small, the cache lacks only a little of it, or the loader is turned
// off.
TEST_F(FastScanTest, AFileNotInTheCacheIsLoadedAhead) {
  constexpr uint64_t kMiB = 1024 * 1024;
  std::string big;
  for (int i = 0; big.size() < 12 * kMiB; ++i) {
    big += "line " + std::to_string(i) + (i % 1000 == 0 ? " hit\r\n" : "\r\n");
  }
  big.resize(12 * kMiB);
  const std::string small = "a hit\r\nno\r\n";
  struct Case {
    const char* what;
    LoadAhead load;
    int threads;
    uint64_t drop_from, drop_to;  // of the big file
    uint64_t loaded_big, loaded_small;
  };
  const uint64_t all = big.size();
  const Case cases[] = {
      {"not in the cache, one thread", LoadAhead::kAuto, 1, 0, all, all, 0},
      {"not in the cache, four threads", LoadAhead::kAuto, 4, 0, all, all, 0},
      // The pieces of 4 MiB that lack a byte.
      {"its first half not in the cache", LoadAhead::kAuto, 2, 0, 6 * kMiB, 8 * kMiB, 0},
      {"a little of it not in the cache", LoadAhead::kAuto, 2, 5 * kMiB, 5 * kMiB + 9, 0, 0},
      {"in the cache", LoadAhead::kAuto, 2, 0, 0, 0, 0},
      {"the loader off", LoadAhead::kNever, 2, 0, all, 0, 0},
      {"the loader always", LoadAhead::kAlways, 2, 0, all, all, small.size()},
      {"the loader always, in the cache", LoadAhead::kAlways, 2, 0, 0, 0, small.size()},
      // The last 4 MiB go in pieces of 512 KiB.
      {"the loader always, its end not in the cache", LoadAhead::kAlways, 2, all - 9, all, kMiB / 2,
       small.size()},
  };
  for (const Case& c : cases) {
    FakeEnv env;
    env.AddFolder(FakePath("/d"));
    const std::string big_path = DataFileName(FakePath("/d"), 1);
    const std::string small_path = DataFileName(FakePath("/d"), 2);
    env.SetFile(big_path, big);
    env.SetFile(small_path, small);
    env.DropFromCache(big_path, c.drop_from, c.drop_to);
    env.DropFromCache(small_path);
    ScanRequest request = Request({1, 2});
    TextFiles files(&env);
    ResultText want;
    RunSimpleScan(request, &files, &want);
    FastScanConfig config;
    config.threads = c.threads;
    config.load = c.load;
    ResultText got;
    RunFastScan(request, &env, config, &got);
    EXPECT_EQ(got.text(), want.text()) << c.what;
    EXPECT_EQ(env.BytesLoaded(big_path), c.loaded_big) << c.what;
    EXPECT_EQ(env.BytesLoaded(small_path), c.loaded_small) << c.what;
  }
}

TEST_F(FastScanTest, NoFileAfterTheLimitIsOpened) {
  SetLines(1, 600);
  SetLines(2, 400);
  // 3.dat is missing.
  ResultText r = Fast(Request({1, 2, 3}), Threads(4));
  EXPECT_TRUE(r.limit_reached());
  EXPECT_EQ(r.hits(), kMaxHits);
  EXPECT_EQ(env_.opens(), 2);
}

TEST_F(FastScanTest, MissingFileFailsWhateverTheFilesAfterItHold) {
  SetLines(1, 5);
  SetLines(2, 5);
  for (int code = 4; code <= kPrefectureCount; ++code) SetLines(code, 100);
  ResultText r = Fast(Request({48}), Threads(8));
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().reason(), Reason::kNotFound);
  EXPECT_EQ(r.failure().path(), FakePath("/d/03.dat"));
  EXPECT_EQ(r.text(), "");
  EXPECT_EQ(env_.opens(), 2);
}

TEST_F(FastScanTest, LineTooLongAfterTheLimitIsNeverReached) {
  SetLines(5, 1000, std::string(kMaxLineBytes + 1, 'x') + "\r\n");
  ResultText r = Fast(Request({5}), Threads(3));
  EXPECT_TRUE(r.limit_reached());
  SetLines(5, 999, std::string(kMaxLineBytes + 1, 'x') + "\r\n");
  r = Fast(Request({5}), Threads(3));
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().reason(), Reason::kLineTooLong);
  EXPECT_EQ(r.failure().path(), FakePath("/d/05.dat"));
}

TEST_F(FastScanTest, ReadFailureIsReportedAsTheLineReaderReportsIt) {
  SetLines(1, 50);
  SetLines(2, 500);
  env_.FailReadAfter(FakePath("/d/02.dat"), 3000);
  const ResultText r = Fast(Request({1, 2}), Threads(2));
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().ToString(),
            FakePath("/d/02.dat") + ": operating system refused (99): Input/output error");
}

TEST_F(FastScanTest, CountHasNoLimit) {
  SetLines(1, 1500);
  SetLines(13, 7, "no\r\nhit\r\n");
  ScanRequest request = Request({13, 1});
  request.limit = kNoLimit;
  HitCounts r;
  RunFastScan(request, &env_, Threads(3), &r);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.counts()[0], 1500);
  EXPECT_EQ(r.counts()[12], 8);
  EXPECT_EQ(r.counts()[1], 0);
  EXPECT_EQ(r.total(), 1508);
}

TEST_F(FastScanTest, CountFailsLikeTheScan) {
  SetLines(1, 1500);
  ScanRequest request = Request({1, 2});
  request.limit = kNoLimit;
  HitCounts r;
  RunFastScan(request, &env_, Threads(3), &r);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.failure().path(), FakePath("/d/02.dat"));
  EXPECT_EQ(r.total(), 0);
}

TEST_F(FastScanTest, ProgressNamesTheLastFileAndTheHits) {
  SetLines(1, 3);
  SetLines(7, 4);
  ScanProgress progress;
  Fast(Request({1, 7}), Threads(2), &progress);
  EXPECT_EQ(progress.code.load(), 7);
  EXPECT_EQ(progress.hits.load(), 7);
}

// RunScan leaves to the simple scan what the channel would refuse.
TEST_F(FastScanTest, RunScanKeepsTheChannelsRefusals) {
  SetLines(1, 3);
  TextFiles files(&env_);
  ASSERT_TRUE(files.Open(kScanChannel, FakePath("/d/01.dat"), OpenMode::kRead).ok());
  auto run = [&](const ScanRequest& request) {
    ResultText r;
    RunScan(request, &files, &r);
    return r;
  };
  EXPECT_EQ(run(Request({1})).failure().reason(), Reason::kChannelInUse);
  ASSERT_TRUE(files.Close(kScanChannel).ok());

  ScanRequest bad = Request({1});
  bad.data_folder = FakePath("/d?");
  EXPECT_EQ(run(bad).failure().reason(), Reason::kBadName);
  bad.data_folder = FakePath("/") + std::string(kMaxNameBytes, 'x');
  EXPECT_EQ(run(bad).failure().reason(), Reason::kBadName);
  EXPECT_EQ(run(Request({1})).hits(), 3);
}

// A thread that loses its core while it releases merged pages holds back
// the others once the chunks run some way past those pages, rather than
// letting them pile up in memory: here the first release waits until the
// scan has stopped moving, and by then at most about 48 MiB of chunks past
// the unreleased pages have been scanned, not the whole file. The results
// are the simple scan's.
class HeldReleaseEnv : public EnvWrapper {
 public:
  explicit HeldReleaseEnv(Env* target) : EnvWrapper(target) {}
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> inner;
    Status s = target()->OpenRead(path, &inner);
    if (s.ok()) *file = std::make_unique<File>(std::move(inner), this);
    return s;
  }
  std::atomic<int> chunks_scanned{0};  // Faulted() is asked once a chunk
  std::atomic<bool> in_release{false};
  std::atomic<bool> let_go{false};

 private:
  class Mapping : public FileMapping {
   public:
    Mapping(std::unique_ptr<FileMapping> inner, HeldReleaseEnv* env)
        : inner_(std::move(inner)), env_(env) {
      data_ = inner_->data();
      size_ = inner_->size();
    }
    bool Faulted() const override {
      env_->chunks_scanned.fetch_add(1);
      return inner_->Faulted();
    }
    void Release(uint64_t offset, uint64_t n) override {
      if (!env_->in_release.exchange(true)) {
        while (!env_->let_go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      inner_->Release(offset, n);
    }

   private:
    std::unique_ptr<FileMapping> inner_;
    HeldReleaseEnv* env_;
  };
  class File : public ReadableFile {
   public:
    File(std::unique_ptr<ReadableFile> inner, HeldReleaseEnv* env)
        : inner_(std::move(inner)), env_(env) {}
    uint64_t Size() const override { return inner_->Size(); }
    Status Read(char* buf, size_t n, size_t* got) override { return inner_->Read(buf, n, got); }
    Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
      return inner_->ReadAt(offset, buf, n, got);
    }
    Status Map(std::unique_ptr<FileMapping>* mapping) override {
      std::unique_ptr<FileMapping> inner;
      Status s = inner_->Map(&inner);
      if (s.ok()) *mapping = std::make_unique<Mapping>(std::move(inner), env_);
      return s;
    }

   private:
    std::unique_ptr<ReadableFile> inner_;
    HeldReleaseEnv* env_;
  };
};

TEST_F(FastScanTest, AHeldReleaseHoldsBackTheChunks) {
  constexpr size_t kMiB = 1024 * 1024;
  constexpr int kChunks = 96;
  const std::string filler(200, 'x');
  std::string data;
  for (int i = 0; data.size() < kChunks * kMiB; ++i) {
    data += filler + (i % 500 == 0 ? " hit\r\n" : "\r\n");
  }
  env_.SetFile(DataFileName(FakePath("/d"), 1), data);
  const ScanRequest request = Request({1});
  TextFiles files(&env_);
  ResultText want;
  RunSimpleScan(request, &files, &want);

  HeldReleaseEnv env(&env_);
  FastScanConfig config;
  config.threads = 4;
  config.read = ReadMethod::kMap;
  config.load = LoadAhead::kNever;
  config.chunk_bytes = kMiB;
  ResultText got;
  std::thread search([&] { RunFastScan(request, &env, config, &got); });
  while (!env.in_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Until the count stands still for a while (or every chunk is scanned).
  int scanned = -1;
  for (int still = 0; still < 20 && scanned < kChunks;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = env.chunks_scanned.load();
    still = now == scanned ? still + 1 : 0;
    scanned = now;
  }
  env.let_go = true;
  search.join();
  EXPECT_LE(scanned, 60) << "chunks of 1 MiB scanned while the first release was held";
  EXPECT_EQ(got.text(), want.text());
}

// The real Env: files on disk, mapped or read with pread, from several threads.
TEST(FastScanRealFilesTest, AgreesWithTheSimpleScan) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("tesora-fast-scan-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "-" + std::to_string(reinterpret_cast<uintptr_t>(&dir)));
  std::filesystem::create_directories(dir);
  std::mt19937 rng(8);
  for (int code = 1; code <= 3; ++code) {
    std::string data;
    while (data.size() < 300000) data += Noise(rng, 12) + (rng() % 9 == 0 ? "ab" : "") + "\r\n";
    std::ofstream(dir / DataFileName("", code).substr(1), std::ios::binary) << data;
  }
  ScanRequest request;
  request.words[0] = "ab";
  request.flags[0] = request.flags[1] = request.flags[2] = 1;
  request.data_folder = dir.string();
  ScanRequest count_request = request;
  count_request.limit = kNoLimit;
  TextFiles files(Env::Default());
  ResultText want;
  RunSimpleScan(request, &files, &want);
  HitCounts want_count;
  RunSimpleScan(count_request, &files, &want_count);
  for (int way = 0; way < 6; ++way) {
    const int threads = 1 << (way % 3);  // 1, 2, 4
    FastScanConfig config;
    config.threads = threads;
    config.chunk_bytes = threads == 1 ? 0 : 40000;
    config.read = threads == 2 ? ReadMethod::kRead : ReadMethod::kMap;
    // The files loaded into the system's cache ahead of the chunks.
    config.load = way >= 3 ? LoadAhead::kAlways : LoadAhead::kNever;
    ResultText got;
    RunFastScan(request, Env::Default(), config, &got);
    EXPECT_EQ(got.text(), want.text()) << way;
    EXPECT_EQ(got.limit_reached(), want.limit_reached());
    HitCounts got_count;
    RunFastScan(count_request, Env::Default(), config, &got_count);
    EXPECT_EQ(got_count.counts(), want_count.counts());
  }
  // A missing file is the system's not found, with its path.
  request.flags = {};
  request.flags[3] = 1;
  ResultText missing;
  RunFastScan(request, Env::Default(), FastScanConfig(), &missing);
  EXPECT_EQ(missing.failure().reason(), Reason::kNotFound);
  EXPECT_EQ(missing.failure().path(), DataFileName(dir.string(), 4));
  std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// With the mapping budget spent (other mappings hold every slot), a scan
// told to map its files reads them instead, with the same results.
TEST(FastScanRealFilesTest, AFileThatCannotBeMappedIsRead) {
  TempFolder dir;
  std::mt19937 rng(21);
  std::string data;
  while (data.size() < 500000) data += Noise(rng, 12) + (rng() % 9 == 0 ? "ab" : "") + "\r\n";
  dir.WriteFile("01.dat", data);
  ScanRequest request;
  request.words[0] = "ab";
  request.flags[0] = 1;
  request.data_folder = dir.path();
  TextFiles files(Env::Default());
  ResultText want;
  RunSimpleScan(request, &files, &want);
  ScopedMappingBudget none(0);
  for (const int threads : {1, 4}) {
    FastScanConfig config;
    config.threads = threads;
    config.read = ReadMethod::kMap;
    config.chunk_bytes = 40000;
    ResultText got;
    RunFastScan(request, Env::Default(), config, &got);
    EXPECT_EQ(got.text(), want.text()) << threads;
  }
}
#endif

// The real Env, whose files another program cuts short or lengthens on disk
// just after the scan has mapped them (or, for a file that is read, opened
// them).
class ChangingEnv : public EnvWrapper {
 public:
  explicit ChangingEnv(int64_t change) : EnvWrapper(Env::Default()), change_(change) {}
  Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    std::unique_ptr<ReadableFile> real;
    Status s = target()->OpenRead(path, &real);
    if (!s.ok()) return s;
    *file = std::make_unique<File>(std::move(real), path, change_);
    return s;
  }

 private:
  class File : public ReadableFile {
   public:
    File(std::unique_ptr<ReadableFile> real, std::string path, int64_t change)
        : real_(std::move(real)), path_(std::move(path)), change_(change) {}
    uint64_t Size() const override { return real_->Size(); }
    Status Read(char* buf, size_t n, size_t* got) override {
      Change();
      return real_->Read(buf, n, got);
    }
    Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
      Change();
      return real_->ReadAt(offset, buf, n, got);
    }
    Status Map(std::unique_ptr<FileMapping>* mapping) override {
      Status s = real_->Map(mapping);
      Change();
      return s;
    }
    bool Cached(uint64_t offset, uint64_t n) override { return real_->Cached(offset, n); }
    void LoadIntoCache(uint64_t offset, uint64_t n) override { real_->LoadIntoCache(offset, n); }

   private:
    // Before the first read or mapping returns; every read after it.
    void Change() {
      std::call_once(changed_, [this] {
        const std::filesystem::path p(path_);
        std::filesystem::resize_file(
            p,
            static_cast<uintmax_t>(static_cast<int64_t>(std::filesystem::file_size(p)) + change_));
      });
    }
    std::unique_ptr<ReadableFile> real_;
    std::string path_;
    int64_t change_;
    std::once_flag changed_;
  };
  int64_t change_;
};

// A file that shrinks during the search never ends the program and gives
// no byte it did not hold: the lines of what is left, as the line reader
// reads them. One that grows is searched as it was at opening.
TEST(FastScanRealFilesTest, FilesThatChangeMeanwhile) {
  TempFolder dir;
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) {
    data += "line " + std::to_string(i) + (i % 40 == 0 ? " ab\r\n" : "\r\n");
  }
  ScanRequest request;
  request.words[0] = "ab";
  request.flags[0] = 1;
  request.data_folder = dir.path();
  for (const int64_t change : {int64_t{-200001}, int64_t{-299990}, int64_t{50000}}) {
    // What the line reader makes of the file as it is after the change,
    // with the size found at opening.
    dir.WriteFile("01.dat", data);
    ChangingEnv reference_env(change);
    TextFiles files(&reference_env);
    ResultText want;
    RunSimpleScan(request, &files, &want);
    ASSERT_TRUE(want.failure().ok());
    ASSERT_FALSE(want.limit_reached());
    for (const ReadMethod read : {ReadMethod::kMap, ReadMethod::kRead}) {
      for (const int way : {0, 1, 2, 3}) {
        const int threads = way % 2 == 0 ? 1 : 4;
        dir.WriteFile("01.dat", data);
        ChangingEnv env(change);
        FastScanConfig config;
        config.read = read;
        config.load = way >= 2 ? LoadAhead::kAlways : LoadAhead::kNever;
        config.threads = threads;
        config.chunk_bytes = threads == 1 ? 0 : 40000;
        ResultText got;
        RunFastScan(request, &env, config, &got);
        EXPECT_EQ(got.text(), want.text()) << change << " " << way;
        EXPECT_EQ(got.failure().ok(), want.failure().ok());
      }
    }
  }
}

#ifndef _WIN32
// Another program rewrites the data file in place over and over while it is
// searched: versions with the word in other lines and the line ends moved,
// cut short and grown again. Every search, either way, mapped or read, on
// one thread or several, gives a result that agrees with itself: each line
// listed holds the word, and the summary counts exactly the lines listed.
TEST(FastScanRealFilesTest, AFileRewrittenWhileItIsSearched) {
  TempFolder dir;
  // Short lines; others, with the word in other lines and the line ends
  // moved; those cut short; and lines of thousands of NULs, which run over
  // the chunks' edges.
  std::vector<std::string> versions(4);
  for (int i = 0; versions[0].size() < 3000000; ++i) {
    versions[0] += "line " + std::to_string(i) + (i % 3 == 0 ? " ab\r\n" : " zz\r\n");
    versions[1] += "entry " + std::to_string(i) + (i % 3 == 1 ? " ab\r\n" : " zz\r\n");
  }
  versions[2] = versions[1].substr(0, versions[1].size() / 3);
  for (int i = 0; versions[3].size() < 3000000; ++i) {
    versions[3] += "a" + std::string(1000 + i % 5000, '\0') + (i % 2 == 0 ? "b\r\n" : "c\r\n");
  }
  dir.WriteFile("01.dat", versions[0]);
  const std::string path = dir.path() + "/01.dat";
  std::atomic<bool> done{false};
  std::thread writer;
  // Stops the writer however the test ends.
  struct Stop {
    std::atomic<bool>* done;
    std::thread* writer;
    ~Stop() {
      done->store(true);
      if (writer->joinable()) writer->join();
    }
  } stop{&done, &writer};
  writer = std::thread([&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    for (size_t round = 0; fd >= 0 && !done.load(); ++round) {
      const std::string& v = versions[round % versions.size()];
      EXPECT_EQ(::pwrite(fd, v.data(), v.size(), 0), static_cast<ssize_t>(v.size()));
      EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(v.size())), 0);
    }
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  });
  ScanRequest request;
  request.words[0] = "ab";
  request.flags[0] = 1;
  request.data_folder = dir.path();
  int searches = 0;
  for (int round = 0; round < 100; ++round) {
    for (int way = 0; way < 10; ++way) {
      ScanRecorder recorder;
      if (way == 0) {
        TextFiles files(Env::Default());
        RunSimpleScan(request, &files, &recorder);
      } else {
        FastScanConfig config;
        config.threads = 1 << (way % 3);  // 1, 2, 4
        config.read = way <= 3 ? ReadMethod::kMap : ReadMethod::kRead;
        // Read, loaded into the system's cache ahead of the chunks.
        config.load = way >= 7 ? LoadAhead::kAlways : LoadAhead::kNever;
        RunFastScan(request, Env::Default(), config, &recorder);
      }
      ++searches;
      ASSERT_EQ(recorder.record.failures, 0) << recorder.record.failure.ToString();
      ASSERT_EQ(ConsistencyOf(request, recorder.record), "") << "search " << searches;
    }
  }
}
#endif

TEST(ChunkStartsTest, CoverTheFileInOrder) {
  struct Case {
    uint64_t size;
    size_t chunk;
    int threads;
  } cases[] = {{0, 0, 4},
               {1, 0, 4},
               {100, 7, 1},
               {64 << 10, 0, 16},
               {3 << 20, 0, 1},
               {200 << 20, 0, 16},
               {uint64_t{1} << 36, 0, 2},
               {1000, 1000, 3},
               {1001, 1000, 3}};
  for (const Case& c : cases) {
    const std::vector<uint64_t> s = ChunkStarts(c.size, c.chunk, c.threads, uint64_t{2} << 20);
    ASSERT_GE(s.size(), 1u);
    EXPECT_EQ(s.front(), 0u);
    EXPECT_EQ(s.back(), c.size);
    for (size_t i = 1; i < s.size(); ++i) {
      ASSERT_LT(s[i - 1], s[i]) << c.size;
      // A given size is kept; the default stays within 64 KiB and 2 MiB.
      const uint64_t size = s[i] - s[i - 1];
      const bool last = i + 1 == s.size();
      if (c.chunk != 0) {
        ASSERT_TRUE(last ? size <= c.chunk : size == c.chunk) << c.size;
      } else {
        ASSERT_TRUE(size <= (uint64_t{2} << 20) && (last || size >= (uint64_t{64} << 10)))
            << c.size;
      }
    }
  }
  // Small first chunks, then large ones, then smaller again at the end.
  const std::vector<uint64_t> s = ChunkStarts(200 << 20, 0, 16, uint64_t{1} << 20);
  EXPECT_EQ(s[1], uint64_t{64} << 10);
  EXPECT_EQ(s[10] - s[9], uint64_t{1} << 20);
  EXPECT_EQ(s[s.size() - 1] - s[s.size() - 2], uint64_t{64} << 10);
}

TEST(MatchPlanTest, Kinds) {
  EXPECT_EQ(MakeMatchPlan({}).kind, PlanKind::kEveryLine);
  EXPECT_EQ(MakeMatchPlan({"", "", ""}).kind, PlanKind::kEveryLine);
  EXPECT_EQ(MakeMatchPlan({"a", "b\rc"}).kind, PlanKind::kNothing);
  EXPECT_EQ(MakeMatchPlan({std::string("a\0", 2)}).kind, PlanKind::kNothing);
  EXPECT_EQ(MakeMatchPlan({std::string(kMaxLineBytes + 1, 'a')}).kind, PlanKind::kNothing);
  const MatchPlan plan = MakeMatchPlan({"ab", "", "ab", "c"});
  ASSERT_EQ(plan.kind, PlanKind::kWords);
  EXPECT_EQ(plan.words.size(), 2u);  // the repeated word once
}

TEST(MatchPlanTest, ComparesTheRarestBytes) {
  // In "0123Z", 'Z' is rarer than any digit.
  PlanWord w = ChoosePair("0123Z");
  EXPECT_EQ(w.off1, 4u);
  EXPECT_EQ(w.off1, w.off2);  // rare enough to be compared alone
  // Digits only: the two rarest of them, at two offsets.
  w = ChoosePair("0000");
  EXPECT_NE(w.off1, w.off2);
  EXPECT_LT(w.off1, 4u);
  EXPECT_LT(w.off2, 4u);
  // The rarest-looking word comes first.
  const MatchPlan plan = MakeMatchPlan({"0000", Sjis("勅使河原")});
  EXPECT_EQ(plan.words[0].word, Sjis("勅使河原"));
}

}  // namespace
}  // namespace tesora
