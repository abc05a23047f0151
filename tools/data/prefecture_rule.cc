#include "prefecture_rule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sjis.h"
#include "search/prefectures.h"

namespace tesora::data {
namespace {

constexpr std::string_view kFullWidthBlank = "\x81\x40";  // 　

struct Name {
  std::string sjis;
  int code;
};

// The 47 full names in Shift-JIS, found by their first two bytes (every
// name begins with a kanji), longest first within each group.
class NameTable {
 public:
  NameTable() {
    for (const Prefecture& p : kPrefectures) {
      Name n{Sjis(FullName(p)), p.code};
      groups_[Key(n.sjis)].push_back(std::move(n));
    }
    for (auto& g : groups_) {
      std::stable_sort(g.begin(), g.end(),
                       [](const Name& a, const Name& b) { return a.sjis.size() > b.sjis.size(); });
    }
  }

  // The code of the name that begins `text`; 0 when none does.
  int At(std::string_view text) const {
    if (text.size() < 2) return 0;
    for (const Name& n : groups_[Key(text)]) {
      if (text.starts_with(n.sjis)) return n.code;
    }
    return 0;
  }

 private:
  static uint16_t Key(std::string_view s) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[0]) << 8 |
                                 static_cast<unsigned char>(s[1]));
  }
  std::array<std::vector<Name>, 0x10000> groups_;
};

const NameTable& Names() {
  static const NameTable* table = new NameTable;
  return *table;
}

// The first name at the field's start or after a blank in it.
int InField(const NameTable& names, std::string_view f) {
  if (int code = names.At(f); code != 0) return code;
  for (size_t i = 0; i < f.size();) {
    const auto b = static_cast<unsigned char>(f[i]);
    const size_t len = IsLeadByte(b) && i + 1 < f.size() ? 2 : 1;
    const bool blank = b == ' ' || f.substr(i, 2) == kFullWidthBlank;
    i += len;
    if (blank) {
      if (int code = names.At(f.substr(i)); code != 0) return code;
    }
  }
  return 0;
}

std::string_view Trimmed(std::string_view v) {
  while (true) {
    if (v.starts_with(' ') || v.starts_with('\t')) {
      v.remove_prefix(1);
    } else if (v.starts_with(kFullWidthBlank)) {
      v.remove_prefix(2);
    } else {
      break;
    }
  }
  // From the back only whole characters: walk from the front.
  size_t keep = 0;
  for (size_t i = 0; i < v.size();) {
    const auto b = static_cast<unsigned char>(v[i]);
    const size_t len = IsLeadByte(b) && i + 1 < v.size() ? 2 : 1;
    const bool blank = b == ' ' || b == '\t' || v.substr(i, 2) == kFullWidthBlank;
    i += len;
    if (!blank) keep = i;
  }
  return v.substr(0, keep);
}

// A number of one or two digits, half-width ("13") or full-width ("１３",
// 0x82 0x4F .. 0x82 0x58); -1 when `v` is not one.
int Number(std::string_view v) {
  int n = 0, digits = 0;
  for (size_t i = 0; i < v.size();) {
    int d;
    if (v[i] >= '0' && v[i] <= '9') {
      d = v[i] - '0';
      i += 1;
    } else if (i + 1 < v.size() && v[i] == '\x82' && v[i + 1] >= '\x4F' && v[i + 1] <= '\x58') {
      d = v[i + 1] - '\x4F';
      i += 2;
    } else {
      return -1;
    }
    if (++digits > 2) return -1;
    n = n * 10 + d;
  }
  return digits == 0 ? -1 : n;
}

}  // namespace

int PrefectureInFields(std::span<const std::string> fields) {
  const NameTable& names = Names();
  for (const std::string& f : fields) {
    if (int code = InField(names, f); code != 0) return code;
  }
  return 0;
}

int PrefectureOfValue(std::string_view value) {
  const std::string_view v = Trimmed(value);
  if (const int n = Number(v); n >= 0) return n >= 1 && n <= 47 ? n : 0;
  if (const int code = PrefectureCodeByName(SjisToUtf8(v)); code != 0) return code;
  const std::string one(v);
  return PrefectureInFields(std::span<const std::string>(&one, 1));
}

}  // namespace tesora::data
