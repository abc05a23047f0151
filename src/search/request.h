// What a search asks for, and where the data set keeps its files: the
// request types the match test, the scan and the window share, without the
// scan itself (scan.h).
//
//   ScanRequest req;
//   req.words[0] = Sjis("東京");                 // words[i] is box i+1; empty = no word
//   req.flags[12] = 1;                          // flags[i] is check box i+1; [47] nationwide
//   req.data_folder = "/home/u/tesora/2026";    // the folder holding 01.dat .. 47.dat
//   req.limit = kNoLimit;                       // every matching line (default: kMaxHits)
//   ReadsPrefecture(req.flags, 13);             // true
//   DataFileName(req.data_folder, 13);          // "/home/u/tesora/2026/13.dat"
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesora {

inline constexpr int kWordCount = 6;
inline constexpr int kPrefectureCount = 47;
inline constexpr int kFlagCount = 48;       // 47 prefectures and the nationwide box
inline constexpr int kNationwideFlag = 48;  // 1-based number of the nationwide flag
inline constexpr int kMaxHits = 1000;       // the search command's limit
inline constexpr int64_t kNoLimit = INT64_MAX;

using Words = std::array<std::string, kWordCount>;
using Flags = std::array<int, kFlagCount>;

struct ScanRequest {
  Words words;              // Shift-JIS bytes exactly as typed, not trimmed
  Flags flags{};            // 1 ticked, 0 not; flags[47] is nationwide
  std::string data_folder;  // the data-set folder, without a separator at its end
  // The scan stops once this many lines have matched (at least 1): no
  // further line is read and no further file opened.
  int64_t limit = kMaxHits;
};

// Whether the scan reads prefecture `code` (1..47) under these flags.
inline bool ReadsPrefecture(const Flags& flags, int code) {
  return flags[code - 1] == 1 || flags[kNationwideFlag - 1] == 1;
}

// A prefecture code (1..47) in two digits: "01" .. "47".
std::string CodeDigits(int code);
// The file name of prefecture `code` in the data-set folder: CodeDigits and
// ".dat", "01.dat" .. "47.dat".
std::string DataFileBaseName(int code);
// Its full name: data_folder + '/' + DataFileBaseName(code).
std::string DataFileName(std::string_view data_folder, int code);

}  // namespace tesora
