#include "search/match_plan.h"

#include <algorithm>

#include "platform/sjis.h"
#include "platform/text_file.h"

namespace tesora {
namespace {

// Occurrences per million bytes of each byte value, measured on generated
// directory data (names, addresses and telephone numbers in Shift-JIS, CR LF
// line ends). Printable ASCII has a floor of 200 and other bytes one of 20:
// real directories hold letters and signs (building and company names) that
// the generator rarely writes, and a byte never seen is not free either.
// NUL and 0x1A are not in the data at all.
// One row per 8 byte values.
// clang-format off
constexpr uint32_t kPerMillion[256] = {
        1,    20,    20,    20,    20,    20,    20,    20,  // 0x00
       20,    20, 14930,    20,    20, 14930,    20,    20,  // 0x08
       20,    20,    20,    20,    20,    20,    20,    20,  // 0x10
       20,    20,     1,    20,    20,    20,    20,    20,  // 0x18
     5955,   200,   200,   200,   200,   200,   200,   200,  // 0x20
      200,   601,   200,   200,   200, 29861,   200,   200,  // 0x28
    25184, 11920, 13768, 11839, 13301, 14078, 13110, 16594,  // 0x30
    17424, 13495,   200,   200,   200,   200,   200,   200,  // 0x38
    37259,   200,   283,  2501,   698,   200,   801,   490,  // 0x40
     2904,   657,   453,   393,   957,   229,   729,  8311,  // 0x48
    14558, 12780, 13377,  6388,  6592,  4999,  6800,  5203,  // 0x50
     7670,  1884,   629,  2503,   213,   596,   783,   931,  // 0x58
      339,  2338,   497,  6533,   291,  2650,   409,  1521,  // 0x60
      576,  1202,   570,  2888,   800,   553,  6823,  1160,  // 0x68
      875,  3209,  2452, 16383,  1316,  1548,   797,   267,  // 0x70
      482,   720,   718,  4828,  8718,   451,   613,    20,  // 0x78
      780, 49343, 81750, 23822,   537,   519,  5805,  1130,  // 0x80
     3265, 13251,  7377, 14285, 23348, 16222, 33057, 10872,  // 0x88
    14678, 11135, 26302, 25645, 11738,  5778, 19275,  6708,  // 0x90
     1889,   497,  9306,   538,   177,   240,  1463,   303,  // 0x98
     1299,  2700,   398,    20,   484,    30,   189, 12593,  // 0xA0
      285,  1021,  3638,   239,  8566,   268,  2330,   106,  // 0xA8
       28,   545,  3411,  1458,  2946,   433,  1938,   875,  // 0xB0
      494,  1686,  3428,   821,  4850,  1154,  1064,    20,  // 0xB8
     1593,   485,  1120,  1456,  1106,   507,   355,  2132,  // 0xC0
     1670,   492,   900,   398,  3063,   196,  2565,   681,  // 0xC8
     2205,   874,    45,   370,  7795,   615,   471,   468,  // 0xD0
     2564,   432,  7043,   783,   304,  1103,  3342,   889,  // 0xD8
     1577,   348,   382,  2139,  1576,  3917,  2214,  1104,  // 0xE0
     3040,  1338,  3991,   116,  6818,   380,   351,  1579,  // 0xE8
      282,   382,  2966,   139,    31,   550,   356,   917,  // 0xF0
       20,    20,   781,   522,  1433,    20,    20,    20,  // 0xF8
};
// clang-format on

// A byte this rare is compared alone (about 16 candidates per 16 KiB).
constexpr double kSingleByteShare = 0.001;

}  // namespace

double ByteShare(uint8_t b) {
  return kPerMillion[b] * 1e-6;
}

PlanWord ChoosePair(std::string_view word) {
  PlanWord w;
  w.word = std::string(word);
  const size_t reach = std::min(word.size(), kPairReach);
  auto share = [&](size_t i) { return ByteShare(static_cast<uint8_t>(word[i])); };
  if (reach == 1) {
    w.density = share(0);
    return w;
  }
  // The rarest byte, then the rarest at another offset. Bytes of one word are
  // not independent (a first byte says much about its second), but the
  // product orders the choices well enough, and the scan corrects the rest.
  size_t a = 0;
  for (size_t i = 1; i < reach; ++i) {
    if (share(i) < share(a)) a = i;
  }
  if (share(a) < kSingleByteShare) {
    // Rare enough alone: comparing one byte scans about twice as fast as
    // comparing two, and the few candidates cost less than that.
    w.off1 = w.off2 = static_cast<uint32_t>(a);
    w.density = share(a);
    return w;
  }
  size_t b = a == 0 ? 1 : 0;
  for (size_t i = 0; i < reach; ++i) {
    if (i != a && share(i) < share(b)) b = i;
  }
  w.off1 = static_cast<uint32_t>(std::min(a, b));
  w.off2 = static_cast<uint32_t>(std::max(a, b));
  w.density = share(a) * share(b);
  return w;
}

MatchPlan MakeMatchPlan(const Words& words) {
  MatchPlan plan;
  bool any = false;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    any = true;
    // The content of a line holds no CR and no NUL (the line reader ends the
    // line at a CR and drops NULs) and at most kMaxLineBytes bytes.
    if (word.size() > kMaxLineBytes ||
        word.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
      plan.kind = PlanKind::kNothing;
      plan.words.clear();
      return plan;
    }
    const bool seen = std::any_of(plan.words.begin(), plan.words.end(),
                                  [&](const PlanWord& w) { return w.word == word; });
    if (!seen) plan.words.push_back(ChoosePair(word));
  }
  if (!any) {
    plan.kind = PlanKind::kEveryLine;
    return plan;
  }
  std::stable_sort(plan.words.begin(), plan.words.end(),
                   [](const PlanWord& a, const PlanWord& b) { return a.density < b.density; });
  return plan;
}

bool WordsOccur(const MatchPlan& plan, std::string_view line, size_t skip) {
  for (size_t i = 0; i < plan.words.size(); ++i) {
    if (i == skip) continue;
    const std::string& word = plan.words[i].word;
    // Occurrences in order; each is at a boundary when the run of lead-range
    // bytes in front of it has even length. `known` is a boundary already
    // found, so that no run is walked twice.
    size_t known = 0;
    bool found = false;
    for (size_t t = line.find(word); t != std::string_view::npos; t = line.find(word, t + 1)) {
      size_t j = t;
      while (j > known && IsLeadByte(static_cast<uint8_t>(line[j - 1]))) --j;
      if ((t - j) % 2 == 0) {
        found = true;
        break;
      }
      known = t + 1;  // t is a second byte: its character ends there
    }
    if (!found) return false;
  }
  return true;
}

bool PlanMatches(const MatchPlan& plan, std::string_view line) {
  return !line.empty() && (plan.kind == PlanKind::kEveryLine ||
                           (plan.kind == PlanKind::kWords && WordsOccur(plan, line)));
}

}  // namespace tesora
