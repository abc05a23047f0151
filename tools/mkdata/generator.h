// The synthetic telephone-directory data set: 47 Shift-JIS (CP932) files
// 01.dat .. 47.dat, one per prefecture, sized in proportion to the
// prefecture's population and deterministic for a seed.
//
//   Options opt;                       // seed 1, 30 MiB, CR LF
//   opt.plants.push_back({Sjis("蛍雪"), 100});
//   Plan plan;
//   std::string error;
//   if (!MakePlan(opt, &plan, &error)) ...
//   GenerateFile(opt, plan.files[12], [&](std::string_view bytes) {
//     return Write(out, bytes);        // the bytes of 13.dat, in pieces
//   });
//
// A line is one entry: a name, a full-width blank, an address (prefecture,
// city, town, block and lot numbers, sometimes a building), a blank and a
// telephone number. Every file is built from its own random stream, seeded
// from the seed and the prefecture code, so files can be made in any order
// and on any number of threads with the same bytes.
//
// Planted words: each word of Options::plants goes on exactly `count` lines
// of the whole set, at most one planted word per line. The lines are chosen
// before generation and the word is inserted into the line's name or address;
// every other byte is the same as without planting, so each planted
// occurrence adds exactly the word's bytes to the size. The count is exact
// (lines holding the word) only when the word never occurs in generated text
// and cannot arise where it meets the text around it, e.g. a word of
// characters that none of the vocabulary uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/request.h"

namespace tesora::mkdata {

inline constexpr uint64_t kDefaultSize = uint64_t{30} << 20;
// At most this many planted occurrences in one data set (the plan holds
// 16 bytes for each).
inline constexpr uint64_t kMaxPlantTotal = 10'000'000;

struct PlantWord {
  std::string word;  // CP932 bytes
  uint64_t count = 0;
};

struct Options {
  uint64_t seed = 1;
  uint64_t total_bytes = kDefaultSize;  // target size of the whole set
  bool lone_cr = false;                 // end lines with CR alone instead of CR LF
  std::vector<PlantWord> plants;
};

// One planted occurrence: `word` (an index into Options::plants) goes on the
// first line that starts in slot `slot` of the file, slots being the pieces
// of SlotBytes() bytes of the file's unplanted text.
struct PlantSite {
  uint64_t slot;
  uint32_t word;
};

struct FilePlan {
  int code = 0;                  // prefecture code 1..47
  uint64_t target = 0;           // unplanted bytes to make; the file ends at the first
                                 // line end at or after it
  std::vector<PlantSite> sites;  // by slot, at most one per slot
};

struct Plan {
  std::array<FilePlan, kPrefectureCount> files;  // index code - 1
};

// Splits the size over the files by population (the targets add up to
// opt.total_bytes) and chooses the lines of the planted words. Fails with a
// message when a planted word is empty, holds a control byte, or the plants
// do not fit the size.
bool MakePlan(const Options& opt, Plan* plan, std::string* error);

// Receives the bytes of one file in order; returns false to stop generating.
using Sink = std::function<bool(std::string_view)>;

// Makes the file of `file.code` and hands it to `sink` in pieces of at most
// about `buffer_bytes`. Returns false when the sink stopped it.
bool GenerateFile(const Options& opt, const FilePlan& file, const Sink& sink,
                  size_t buffer_bytes = size_t{4} << 20);

// The whole file in one string; for tests and small sets.
std::string GenerateFileToString(const Options& opt, const FilePlan& file);

// The population (2020 census) of a prefecture. Its name and its file name
// are those of the search (FullName in search/prefectures.h,
// DataFileBaseName in search/request.h).
uint32_t Population(int code);

// The size of a plant slot: larger than any unplanted line, so that every
// slot inside the target holds the start of a line.
uint64_t SlotBytes();

// Parses a size: decimal bytes, optionally followed by K, M, G or T (binary
// units, either case): "30M", "3G", "500K", "1048576". False on anything else
// or on overflow.
bool ParseSize(std::string_view text, uint64_t* bytes);

// Parses "WORD=COUNT" with WORD in UTF-8 (split at the last '='). False with a
// message when the form is wrong or WORD has no CP932 form.
bool ParsePlant(std::string_view text, PlantWord* plant, std::string* error);

}  // namespace tesora::mkdata
