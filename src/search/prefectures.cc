/*
 * Keeps each prefecture's name and suffix apart in one constant table and converts both ways over
 * it. A row's full name is its two parts joined, and a name is turned back into a code by walking
 * the rows.
 */
#include "search/prefectures.h"

#include <string>

namespace tesora {

const std::array<Prefecture, kPrefectureCount> kPrefectures = {{
    {1, "北海道", ""},  {2, "青森", "県"},    {3, "岩手", "県"},  {4, "宮城", "県"},
    {5, "秋田", "県"},  {6, "山形", "県"},    {7, "福島", "県"},  {8, "茨城", "県"},
    {9, "栃木", "県"},  {10, "群馬", "県"},   {11, "埼玉", "県"}, {12, "千葉", "県"},
    {13, "東京", "都"}, {14, "神奈川", "県"}, {15, "新潟", "県"}, {16, "富山", "県"},
    {17, "石川", "県"}, {18, "福井", "県"},   {19, "山梨", "県"}, {20, "長野", "県"},
    {21, "岐阜", "県"}, {22, "静岡", "県"},   {23, "愛知", "県"}, {24, "三重", "県"},
    {25, "滋賀", "県"}, {26, "京都", "府"},   {27, "大阪", "府"}, {28, "兵庫", "県"},
    {29, "奈良", "県"}, {30, "和歌山", "県"}, {31, "鳥取", "県"}, {32, "島根", "県"},
    {33, "岡山", "県"}, {34, "広島", "県"},   {35, "山口", "県"}, {36, "徳島", "県"},
    {37, "香川", "県"}, {38, "愛媛", "県"},   {39, "高知", "県"}, {40, "福岡", "県"},
    {41, "佐賀", "県"}, {42, "長崎", "県"},   {43, "熊本", "県"}, {44, "大分", "県"},
    {45, "宮崎", "県"}, {46, "鹿児島", "県"}, {47, "沖縄", "県"},
}};

std::string FullName(const Prefecture& p) {
  return std::string(p.name) + std::string(p.suffix);
}

int PrefectureCodeByName(std::string_view utf8_name) {
  for (const Prefecture& p : kPrefectures) {
    if (utf8_name == p.name) return p.code;
    // Matches the joined form without building it. The size test makes the two parts meet exactly:
    // "東京都" is 9 bytes, 6 of name and 3 of suffix, so nothing can stand between them.
    if (!p.suffix.empty() && utf8_name.size() == p.name.size() + p.suffix.size() &&
        utf8_name.starts_with(p.name) && utf8_name.ends_with(p.suffix)) {
      return p.code;
    }
  }
  return 0;
}

}  // namespace tesora
