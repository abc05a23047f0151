// The word lists the data-set generator draws from, in UTF-8. generator.cc
// converts them to CP932 once at start-up; every entry has a CP932 form.
//
// The order of every list is part of the output: a seed gives the same files
// only while the lists stay as they are. Lists of names are roughly in order
// of frequency, and the generator favours their first entries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "search/request.h"

namespace tesora::mkdata {

// The population of each prefecture (2020 census), index code - 1: the
// prefectures themselves are those of search/prefectures.h.
std::span<const uint32_t> Populations();

struct CityEntry {
  int prefecture;         // code 1..47
  std::string_view name;  // "札幌市中央区", "新宿区", "那覇市"
  std::string_view area;  // area code with its leading 0: "011", "03", "0138"
  uint32_t weight;        // share of the prefecture's entries (about 10,000 people)
};

// Grouped by prefecture, in code order.
std::span<const CityEntry> CityTable();

// A name with its reading in half-width katakana, as directories print it.
struct ReadName {
  std::string_view kanji;
  std::string_view kana;
};

std::span<const ReadName> Surnames();
std::span<const ReadName> OkinawaSurnames();  // mixed in for 沖縄県
std::span<const ReadName> GivenNames();

std::span<const std::string_view> Towns();           // 本町, 緑町, 中央, 旭が丘 ...
std::span<const std::string_view> TownPrefixes();    // 東, 西, 新 ... put before a town
std::span<const std::string_view> RuralPlaces();     // the X of 大字X
std::span<const std::string_view> BusinessBrands();  // 中央, 富士, 朝日 ... as in 富士工業
std::span<const std::string_view> CompanyKinds();    // 商事, 工業, 建設 ...
std::span<const std::string_view> ShopKinds();       // 商店, 医院, 歯科 ...
std::span<const std::string_view> BusinessBranches();  // 本社, 営業所 ... after a firm's name
std::span<const std::string_view> KanaCompanyKinds();  // ｼｮｳｼﾞ, ｹﾝｾﾂ ...
std::span<const std::string_view> KanaShopKinds();     // ｼｮｳﾃﾝ, ｲｲﾝ, ｼｶ ...
std::span<const std::string_view> LatinHeads();        // Cafe, Bar, Studio ... before a word
std::span<const std::string_view> LatinWords();        // Sakura, Hikari ...
std::span<const std::string_view> LatinTails();        // Bakery, Works ... after a word
std::span<const std::string_view> BuildingBrands();    // サン, グリーン ...
std::span<const std::string_view> BuildingKinds();     // ハイツ, マンション ...

}  // namespace tesora::mkdata
