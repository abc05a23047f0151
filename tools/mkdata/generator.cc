#include "generator.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "cli/messages.h"
#include "platform/sjis.h"
#include "search/prefectures.h"
#include "vocabulary.h"

namespace tesora::mkdata {
namespace {

// ---------------------------------------------------------------------------
// Random numbers. The generators are written out here rather than taken from
// <random>: the standard distributions may give other numbers with another
// library, and the files must not change with the compiler.

uint64_t SplitMix64(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// xoshiro256**, seeded through splitmix64 as its authors recommend.
class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (uint64_t& w : s_) w = SplitMix64(&seed);
  }

  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

  // 0 .. n-1 for n >= 1, from the high 32 bits (multiply and shift; the bias
  // is below 2^-32 * n and does not matter here).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }

  // 0 .. n-1 favouring small values (the smaller of two draws): lists of
  // names are in order of frequency.
  uint32_t Skewed(uint32_t n) { return std::min(Below(n), Below(n)); }

  // 0 .. n-1 for any n >= 1.
  uint64_t Below64(uint64_t n) { return Next() % n; }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

// Independent streams: one per file for the lines, one per file for where a
// planted word goes in its line, one for the plan.
enum Stream : uint64_t { kLines = 1, kPlantPlaces = 2, kPlanStream = 3 };

uint64_t StreamSeed(uint64_t seed, int code, Stream stream) {
  uint64_t s = seed;
  uint64_t a = SplitMix64(&s);
  s = a ^ (static_cast<uint64_t>(code) << 8) ^ stream;
  return SplitMix64(&s);
}

// ---------------------------------------------------------------------------
// The vocabulary in CP932, converted once.

struct Named {
  std::string kanji;
  std::string kana;
};

struct City {
  std::string name;
  std::string area;
  uint32_t exchange_digits;  // digits between the area code and the last four
  uint32_t cumulative;       // weights of this and the earlier cities
};

struct Pref {
  std::string name;
  std::vector<City> cities;
  uint32_t total_weight = 0;
  bool okinawa = false;
};

struct Vocab {
  std::array<Pref, kPrefectureCount> prefs;
  std::vector<Named> surnames, okinawa_surnames, given;
  std::vector<std::string> towns, prefixed_towns, rural, brands, company_kinds, shop_kinds,
      branches, kana_company_kinds, kana_shop_kinds, latin_heads, latin_words, latin_tails,
      building_brands, building_kinds;
  std::string blank, kabushiki, yugen, kana_kabushiki, kana_yugen, chome, ban, banchi, go, no,
      hyphen, oaza, aza, biru, so, goshitsu, floor_mark;
  size_t max_line = 0;  // bytes of the longest possible unplanted line with CR LF
};

size_t MaxSize(const std::vector<std::string>& list) {
  size_t m = 0;
  for (const std::string& s : list) m = std::max(m, s.size());
  return m;
}

std::vector<std::string> ConvertList(std::span<const std::string_view> list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::string_view s : list) out.push_back(Sjis(s));
  return out;
}

std::vector<Named> ConvertNames(std::span<const ReadName> list) {
  std::vector<Named> out;
  out.reserve(list.size());
  for (const ReadName& n : list) out.push_back({Sjis(n.kanji), Sjis(n.kana)});
  return out;
}

// Digits of the numbers in an address, at most (see Writer::Address).
constexpr size_t kMaxChomeDigits = 1;  // 1..9 丁目
constexpr size_t kMaxBanDigits = 4;    // 1..2999
constexpr size_t kMaxGoDigits = 2;     // 1..30
constexpr size_t kMaxRoomDigits = 4;   // 101..1210
constexpr size_t kMaxPhoneBytes = 13;  // 090-1234-5678

Vocab BuildVocab() {
  Vocab v;
  for (int i = 0; i < kPrefectureCount; ++i) {
    v.prefs[i].name = Sjis(FullName(PrefectureByCode(i + 1)));
    v.prefs[i].okinawa = (i + 1 == 47);
  }
  for (const CityEntry& c : CityTable()) {
    Pref& p = v.prefs[c.prefecture - 1];
    p.total_weight += c.weight;
    // Ten digits in all: the area code with its 0, the exchange, four more.
    p.cities.push_back({Sjis(c.name), std::string(c.area), static_cast<uint32_t>(6 - c.area.size()),
                        p.total_weight});
  }
  v.surnames = ConvertNames(Surnames());
  v.okinawa_surnames = ConvertNames(OkinawaSurnames());
  v.given = ConvertNames(GivenNames());
  v.towns = ConvertList(Towns());
  for (std::string_view prefix : TownPrefixes()) {
    for (std::string_view town : Towns()) {
      // No 新新町 or 上上町: skip a prefix the town already begins with.
      if (!town.starts_with(prefix))
        v.prefixed_towns.push_back(Sjis(std::string(prefix) + std::string(town)));
    }
  }
  v.rural = ConvertList(RuralPlaces());
  v.brands = ConvertList(BusinessBrands());
  v.company_kinds = ConvertList(CompanyKinds());
  v.shop_kinds = ConvertList(ShopKinds());
  v.branches = ConvertList(BusinessBranches());
  v.kana_company_kinds = ConvertList(KanaCompanyKinds());
  v.kana_shop_kinds = ConvertList(KanaShopKinds());
  v.latin_heads = ConvertList(LatinHeads());
  v.latin_words = ConvertList(LatinWords());
  v.latin_tails = ConvertList(LatinTails());
  v.building_brands = ConvertList(BuildingBrands());
  v.building_kinds = ConvertList(BuildingKinds());
  v.blank = Sjis("　");
  v.kabushiki = Sjis("株式会社");
  v.yugen = Sjis("有限会社");
  v.kana_kabushiki = Sjis("ｶ)");
  v.kana_yugen = Sjis("ﾕ)");
  v.chome = Sjis("丁目");
  v.ban = Sjis("番");
  v.banchi = Sjis("番地");
  v.go = Sjis("号");
  v.no = Sjis("の");
  v.hyphen = Sjis("－");  // U+FF0D, 0x81 0x7C: the minus sign of CP932, not a wave dash
  v.oaza = Sjis("大字");
  v.aza = Sjis("字");
  v.biru = Sjis("ビル");
  v.so = Sjis("荘");
  v.goshitsu = Sjis("号室");
  v.floor_mark = Sjis("Ｆ");

  // The longest line: the longest choice of every part of the longest form.
  std::vector<std::string> sur_kanji, sur_kana, given_kanji, given_kana;
  for (const auto* list : {&v.surnames, &v.okinawa_surnames}) {
    for (const Named& n : *list) {
      sur_kanji.push_back(n.kanji);
      sur_kana.push_back(n.kana);
    }
  }
  for (const Named& n : v.given) {
    given_kanji.push_back(n.kanji);
    given_kana.push_back(n.kana);
  }
  const size_t x = std::max(MaxSize(sur_kanji), MaxSize(v.brands));
  const size_t company =
      std::max(v.kabushiki.size(), v.yugen.size()) + x + MaxSize(v.company_kinds);
  const size_t branch = v.blank.size() + MaxSize(v.branches);
  const size_t name = std::max({
      MaxSize(sur_kanji) + v.blank.size() + MaxSize(given_kanji),
      company + branch,
      x + MaxSize(v.shop_kinds) + branch,
      MaxSize(sur_kana) + 1 + MaxSize(given_kana),
      std::max(v.kana_kabushiki.size(), v.kana_yugen.size()) + MaxSize(sur_kana) +
          std::max(MaxSize(v.kana_company_kinds), MaxSize(v.kana_shop_kinds)),
      MaxSize(v.latin_heads) + 1 + MaxSize(v.latin_words),
      MaxSize(v.latin_words) + 1 + MaxSize(v.latin_tails),
  });
  size_t city = 0, pref = 0;
  for (const Pref& p : v.prefs) {
    pref = std::max(pref, p.name.size());
    for (const City& c : p.cities) city = std::max(city, c.name.size());
  }
  const size_t town =
      std::max({MaxSize(v.towns), MaxSize(v.prefixed_towns),
                v.oaza.size() + MaxSize(v.rural) + v.aza.size() + MaxSize(v.towns)});
  const size_t numbers =
      2 * (kMaxChomeDigits + kMaxBanDigits + kMaxGoDigits) +
      std::max({v.chome.size() + v.hyphen.size(), v.chome.size() + v.ban.size() + v.go.size(),
                v.banchi.size() + v.no.size()});
  const size_t building =
      v.blank.size() +
      std::max({MaxSize(v.building_brands) + MaxSize(v.building_kinds) + 2 * kMaxRoomDigits +
                    v.go.size(),
                MaxSize(sur_kanji) + v.biru.size() + 2 * kMaxRoomDigits + v.floor_mark.size(),
                MaxSize(sur_kanji) + v.so.size() + 2 * kMaxRoomDigits + v.goshitsu.size()});
  v.max_line = name + v.blank.size() + pref + city + town + numbers + building + v.blank.size() +
               kMaxPhoneBytes + 2;
  return v;
}

const Vocab& GetVocab() {
  static const Vocab vocab = BuildVocab();
  return vocab;
}

// ---------------------------------------------------------------------------
// One line.

inline char* Put(char* p, const std::string& s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// A number in full-width digits (０ is 0x82 0x4F .. ９ is 0x82 0x58).
inline char* Wide(char* p, uint32_t n) {
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>(0x4F + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) {
    *p++ = '\x82';
    *p++ = digits[--k];
  }
  return p;
}

// Where a planted word may go: the start of the name, its end, or after the
// city.
struct Marks {
  size_t name_end;
  size_t city_end;
};

class Writer {
 public:
  Writer(const Vocab& v, const Pref& pref, uint64_t seed) : v_(v), pref_(pref), rng_(seed) {}

  // Writes one entry without its line end; returns the end.
  char* Line(char* p, Marks* marks) {
    char* const start = p;
    bool business = false;
    p = Name(p, &business);
    marks->name_end = static_cast<size_t>(p - start);
    p = Put(p, v_.blank);
    p = Put(p, pref_.name);
    const City& city = PickCity();
    p = Put(p, city.name);
    marks->city_end = static_cast<size_t>(p - start);
    p = Address(p);
    // Mostly a full-width blank before the number, now and then a plain one.
    if (rng_.Below(4) == 0) {
      *p++ = ' ';
    } else {
      p = Put(p, v_.blank);
    }
    return Phone(p, city, business);
  }

 private:
  const Named& Surname() {
    if (pref_.okinawa && rng_.Below(100) < 40) {
      return v_.okinawa_surnames[rng_.Skewed(Size(v_.okinawa_surnames))];
    }
    return v_.surnames[rng_.Skewed(Size(v_.surnames))];
  }
  const Named& Given() { return v_.given[rng_.Below(Size(v_.given))]; }

  template <typename T>
  static uint32_t Size(const std::vector<T>& list) {
    return static_cast<uint32_t>(list.size());
  }
  template <typename T>
  const T& Any(const std::vector<T>& list) {
    return list[rng_.Below(Size(list))];
  }

  char* Name(char* p, bool* business) {
    const uint32_t kind = rng_.Below(100);
    if (kind < 60) {  // 佐藤花子, 佐藤　花子
      p = Put(p, Surname().kanji);
      if (rng_.Below(2) == 0) p = Put(p, v_.blank);
      return Put(p, Given().kanji);
    }
    if (kind < 88 && kind >= 80) {  // ｻﾄｳ ﾊﾅｺ
      p = Put(p, Surname().kana);
      *p++ = ' ';
      return Put(p, Given().kana);
    }
    *business = true;
    if (kind < 80) {  // 株式会社山田商事, 富士工業株式会社, 有限会社…, 山田医院
      const std::string& x = rng_.Below(10) < 7 ? Surname().kanji : Any(v_.brands);
      const uint32_t form = rng_.Below(100);
      if (form < 25) {
        p = Put(Put(Put(p, v_.kabushiki), x), Any(v_.company_kinds));
      } else if (form < 40) {
        p = Put(Put(Put(p, x), Any(v_.company_kinds)), v_.kabushiki);
      } else if (form < 52) {
        p = Put(Put(Put(p, v_.yugen), x), Any(v_.company_kinds));
      } else {
        p = Put(Put(p, x), Any(v_.shop_kinds));
      }
      // 山田商事株式会社　営業所
      if (rng_.Below(100) < 35) p = Put(Put(p, v_.blank), Any(v_.branches));
      return p;
    }
    if (kind < 94) {  // ｶ)ﾔﾏﾀﾞｼｮｳｼﾞ, ﾕ)ｻﾄｳｼｮｳﾃﾝ, ｽｽﾞｷｲｲﾝ
      const uint32_t form = rng_.Below(3);
      if (form == 0)
        return Put(Put(Put(p, v_.kana_kabushiki), Surname().kana), Any(v_.kana_company_kinds));
      if (form == 1)
        return Put(Put(Put(p, v_.kana_yugen), Surname().kana), Any(v_.kana_shop_kinds));
      return Put(Put(p, Surname().kana), Any(v_.kana_shop_kinds));
    }
    if (rng_.Below(3) != 0) {  // Cafe Sakura
      p = Put(p, Any(v_.latin_heads));
      *p++ = ' ';
      return Put(p, Any(v_.latin_words));
    }
    p = Put(p, Any(v_.latin_words));  // Sakura Bakery
    *p++ = ' ';
    return Put(p, Any(v_.latin_tails));
  }

  const City& PickCity() {
    const uint32_t r = rng_.Below(pref_.total_weight);
    for (const City& c : pref_.cities) {
      if (r < c.cumulative) return c;
    }
    return pref_.cities.back();
  }

  char* Address(char* p) {
    const uint32_t town = rng_.Below(100);
    const uint32_t form = rng_.Below(100);
    if (town >= 90) {  // 大字中山, 大字中山字松原: lot numbers only
      p = Put(Put(p, v_.oaza), Any(v_.rural));
      if (rng_.Below(2) == 0) p = Put(Put(p, v_.aza), Any(v_.towns));
      const uint32_t ban = 1 + rng_.Below(2999);
      if (form < 50) return Put(Wide(p, ban), v_.banchi);
      if (form < 75) return Wide(Put(Put(Wide(p, ban), v_.banchi), v_.no), 1 + rng_.Below(30));
      return Wide(Put(Wide(p, ban), v_.hyphen), 1 + rng_.Below(30));
    }
    p = Put(p, town < 64 ? Any(v_.towns) : Any(v_.prefixed_towns));
    if (form < 52) {  // ３丁目１２－５, ３丁目１２番５号
      p = Put(Wide(p, 1 + rng_.Below(9)), v_.chome);
      const uint32_t ban = 1 + rng_.Below(40);
      const uint32_t go = 1 + rng_.Below(30);
      if (form < 38) {
        p = Wide(Put(Wide(p, ban), v_.hyphen), go);
      } else {
        p = Put(Wide(Put(Wide(p, ban), v_.ban), go), v_.go);
      }
    } else {  // １２３－４, １２３番地, １２３番地の４
      const uint32_t ban = rng_.Below(4) != 0 ? 1 + rng_.Below(60) : 1 + rng_.Below(2999);
      if (form < 70) {
        p = Wide(Put(Wide(p, ban), v_.hyphen), 1 + rng_.Below(30));
      } else if (form < 85) {
        p = Put(Wide(p, ban), v_.banchi);
      } else {
        p = Wide(Put(Put(Wide(p, ban), v_.banchi), v_.no), 1 + rng_.Below(30));
      }
    }
    return Building(p);
  }

  char* Building(char* p) {
    const uint32_t kind = rng_.Below(100);
    if (kind >= 38) return p;
    p = Put(p, v_.blank);
    if (kind < 22) {  // サンハイツ２０１, グリーンマンション１２０５号
      p = Put(Put(p, Any(v_.building_brands)), Any(v_.building_kinds));
      p = Wide(p, (1 + rng_.Below(12)) * 100 + 1 + rng_.Below(10));
      return rng_.Below(2) == 0 ? Put(p, v_.go) : p;
    }
    if (kind < 32) {  // 山田ビル３Ｆ
      return Put(Wide(Put(Put(p, Surname().kanji), v_.biru), 1 + rng_.Below(9)), v_.floor_mark);
    }
    // 山田荘５号室
    return Put(Wide(Put(Put(p, Surname().kanji), v_.so), 1 + rng_.Below(20)), v_.goshitsu);
  }

  char* Digits(char* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) *p++ = static_cast<char>('0' + rng_.Below(10));
    return p;
  }

  char* Phone(char* p, const City& city, bool business) {
    const uint32_t kind = rng_.Below(100);
    if (business && kind < 8) {  // 0120-123-456
      std::memcpy(p, "0120-", 5);
      p = Digits(p + 5, 3);
      *p++ = '-';
      return Digits(p, 3);
    }
    if (kind >= (business ? 96u : 88u)) {  // 090-1234-5678
      const uint32_t m = rng_.Below(10);
      std::memcpy(p, m < 5 ? "090-" : m < 9 ? "080-" : "070-", 4);
      p += 4;
      *p++ = static_cast<char>('1' + rng_.Below(9));
      p = Digits(p, 3);
      *p++ = '-';
      return Digits(p, 4);
    }
    p = Put(p, city.area);  // 03-3456-7890, 011-234-5678, 0138-22-3456
    *p++ = '-';
    *p++ = static_cast<char>('2' + rng_.Below(8));
    p = Digits(p, city.exchange_digits - 1);
    *p++ = '-';
    return Digits(p, 4);
  }

  const Vocab& v_;
  const Pref& pref_;
  Rng rng_;
};

uint64_t TotalPopulation() {
  uint64_t total = 0;
  for (const uint32_t people : Populations()) total += people;
  return total;
}

}  // namespace

uint32_t Population(int code) {
  return Populations()[code - 1];
}

uint64_t SlotBytes() {
  return GetVocab().max_line + 1;
}

bool MakePlan(const Options& opt, Plan* plan, std::string* error) {
  // Targets: the share of each prefecture's population, rounded down, and
  // the bytes left over to the largest remainders (then the lower code), so
  // that they add up to the size exactly. total * pop / P is computed as
  // (total / P) * pop + (total % P) * pop / P to stay within 64 bits.
  const uint64_t people = TotalPopulation();
  const uint64_t whole = opt.total_bytes / people;
  const uint64_t part = opt.total_bytes % people;
  std::array<uint64_t, kPrefectureCount> remainder{};
  uint64_t assigned = 0;
  for (int i = 0; i < kPrefectureCount; ++i) {
    FilePlan& f = plan->files[i];
    const uint64_t pop = Population(i + 1);
    f.code = i + 1;
    f.target = whole * pop + part * pop / people;
    f.sites.clear();
    remainder[i] = part * pop % people;
    assigned += f.target;
  }
  std::array<int, kPrefectureCount> order;
  for (int i = 0; i < kPrefectureCount; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return remainder[a] > remainder[b]; });
  for (uint64_t i = 0; assigned + i < opt.total_bytes; ++i) ++plan->files[order[i]].target;

  // Planted words.
  uint64_t wanted = 0;
  for (const PlantWord& w : opt.plants) {
    if (w.word.empty()) {
      *error = Text(Msg::kMkdataPlantEmpty);
      return false;
    }
    for (char c : w.word) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) {
        *error = Text(Msg::kMkdataPlantControl);
        return false;
      }
    }
    wanted += w.count;
    if (wanted > kMaxPlantTotal) {
      *error = Format(Msg::kMkdataPlantTooMany, {std::to_string(kMaxPlantTotal)});
      return false;
    }
  }
  if (wanted == 0) return true;

  // Each planted occurrence takes its own slot, so no line holds two. Only
  // whole slots inside a file's target count: each of them holds the start
  // of a line.
  const uint64_t slot = SlotBytes();
  std::array<uint64_t, kPrefectureCount + 1> first_slot{};
  for (int i = 0; i < kPrefectureCount; ++i) {
    first_slot[i + 1] = first_slot[i] + plan->files[i].target / slot;
  }
  const uint64_t slots = first_slot[kPrefectureCount];
  if (wanted > slots) {
    *error = Format(Msg::kMkdataPlantNoRoom, {std::to_string(wanted), std::to_string(slots)});
    return false;
  }

  // A random set of `wanted` slots (Floyd's sampling), in order. The taken
  // slots are kept in a bitmap when it is smaller than a hash set of them;
  // both give the same set.
  Rng rng(StreamSeed(opt.seed, 0, kPlanStream));
  std::vector<uint64_t> sorted;
  sorted.reserve(wanted);
  if (slots / 8 <= wanted * 48) {
    std::vector<bool> taken(slots);
    for (uint64_t j = slots - wanted; j < slots; ++j) {
      const uint64_t t = rng.Below64(j + 1);
      taken[taken[t] ? j : t] = true;
    }
    for (uint64_t k = 0; k < slots; ++k) {
      if (taken[k]) sorted.push_back(k);
    }
  } else {
    std::unordered_set<uint64_t> taken;
    taken.reserve(wanted);
    for (uint64_t j = slots - wanted; j < slots; ++j) {
      const uint64_t t = rng.Below64(j + 1);
      taken.insert(taken.contains(t) ? j : t);
    }
    sorted.assign(taken.begin(), taken.end());
    std::sort(sorted.begin(), sorted.end());
  }

  // The words in random order over the chosen slots.
  std::vector<uint32_t> words;
  words.reserve(wanted);
  for (size_t w = 0; w < opt.plants.size(); ++w) {
    words.insert(words.end(), opt.plants[w].count, static_cast<uint32_t>(w));
  }
  for (size_t i = words.size(); i > 1; --i) {
    std::swap(words[i - 1], words[rng.Below64(i)]);
  }

  int file = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    while (sorted[i] >= first_slot[file + 1]) ++file;
    plan->files[file].sites.push_back({sorted[i] - first_slot[file], words[i]});
  }
  return true;
}

bool GenerateFile(const Options& opt, const FilePlan& file, const Sink& sink, size_t buffer_bytes) {
  const Vocab& v = GetVocab();
  Writer writer(v, v.prefs[file.code - 1], StreamSeed(opt.seed, file.code, kLines));
  Rng places(StreamSeed(opt.seed, file.code, kPlantPlaces));
  size_t longest_word = 0;
  for (const PlantWord& w : opt.plants) longest_word = std::max(longest_word, w.word.size());

  // Lines are built straight into the buffer, which is handed on whenever
  // the room left might not hold one more line.
  const size_t reserve = v.max_line + longest_word;
  const size_t size = std::max(buffer_bytes, 4 * reserve);
  std::unique_ptr<char[]> buffer(new char[size]);
  char* const begin = buffer.get();
  char* const limit = begin + (size - reserve);
  char* p = begin;

  const uint64_t slot = SlotBytes();
  const std::vector<PlantSite>& sites = file.sites;
  size_t next_site = 0;
  uint64_t made = 0;  // unplanted bytes so far: where the next line starts
  // The second condition only matters if a line were ever longer than a
  // slot: then a planted word could miss its slot, and it goes on a later
  // line rather than being lost.
  while (made < file.target || next_site < sites.size()) {
    if (p > limit) {
      if (!sink(std::string_view(begin, static_cast<size_t>(p - begin)))) return false;
      p = begin;
    }
    char* const start = p;
    const uint64_t line_start = made;
    Marks marks;
    p = writer.Line(p, &marks);
    const size_t length = static_cast<size_t>(p - start);
    *p++ = '\r';
    if (!opt.lone_cr) *p++ = '\n';
    made += static_cast<uint64_t>(p - start);
    if (length + 2 > v.max_line) {
      std::fprintf(stderr, "tesora-mkdata: a line of %zu bytes is longer than the bound %zu\n",
                   length + 2, v.max_line);
      std::abort();
    }

    if (next_site < sites.size() && sites[next_site].slot * slot <= line_start) {
      const std::string& word = opt.plants[sites[next_site].word].word;
      ++next_site;
      const uint32_t where = places.Below(3);
      const size_t at = where == 0 ? 0 : where == 1 ? marks.name_end : marks.city_end;
      const size_t tail = static_cast<size_t>(p - start) - at;
      std::memmove(start + at + word.size(), start + at, tail);
      std::memcpy(start + at, word.data(), word.size());
      p += word.size();
    }
  }
  return p == begin || sink(std::string_view(begin, static_cast<size_t>(p - begin)));
}

std::string GenerateFileToString(const Options& opt, const FilePlan& file) {
  std::string out;
  out.reserve(file.target + 256);
  GenerateFile(opt, file, [&](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
  return out;
}

bool ParseSize(std::string_view text, uint64_t* bytes) {
  uint64_t value = 0;
  const char* const first = text.data();
  const char* const last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end == first) return false;
  int shift = 0;
  if (end != last) {
    if (last - end != 1) return false;
    switch (*end) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      case 't':
      case 'T':
        shift = 40;
        break;
      default:
        return false;
    }
  }
  if (shift != 0 && value > (UINT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

bool ParsePlant(std::string_view text, PlantWord* plant, std::string* error) {
  const size_t eq = text.rfind('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
    *error = Format(Msg::kMkdataPlantForm, {text});
    return false;
  }
  const std::string_view count = text.substr(eq + 1);
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  if (ec != std::errc() || end != count.data() + count.size()) {
    *error = Format(Msg::kMkdataPlantCount, {text});
    return false;
  }
  if (!Utf8ToSjis(text.substr(0, eq), &plant->word)) {
    *error = Format(Msg::kMkdataPlantNoSjis, {text});
    return false;
  }
  plant->count = n;
  return true;
}

}  // namespace tesora::mkdata
