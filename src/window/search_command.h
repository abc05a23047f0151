// The search command's own texts, and the requests it refuses: one home for
// what the window's search button (MainForm::BUTTON_EXEC_ON) and
// tesora-search both say and check.
//
//   const SearchRefusal refusal = RefusalOf(request.words, request.flags);
//   if (refusal != SearchRefusal::kNone) {
//     ops->ShowMessage(Sjis(kSearchBoxTitle), Sjis(RefusalText(refusal)), ...);
//   }
//
// The texts are UTF-8 here; Sjis() gives the bytes the message boxes hold.
#pragma once

#include <string_view>

#include "search/request.h"

namespace tesora {

enum class SearchRefusal {
  kNone,          // the request may run
  kNoWords,       // every word is empty
  kNoPrefecture,  // no box is ticked
};

// The first refusal that applies, in the command's order: the words are
// checked before the boxes. A word of blanks is a word.
SearchRefusal RefusalOf(const Words& words, const Flags& flags);

// The text of a refusal's box: "検索ワードがありません" or
// "都道府県を選択していません"; empty for kNone.
std::string_view RefusalText(SearchRefusal refusal);

// The title of every box of the command.
inline constexpr std::string_view kSearchBoxTitle = "確認ボックス";
// The question before a nationwide search: two sentences parted by a CR byte
// alone, which the box shows as two lines.
inline constexpr std::string_view kNationwideQuestion =
    "全国を選択しています、処理に数分～十数分掛かります。\r続行しますか？";
// The box after a search that completed or reached the limit.
inline constexpr std::string_view kSearchDoneText = "検索完了";
// The box after a search that failed.
inline constexpr std::string_view kSearchFailedText = "データ異常（検索処理を終了します）";

}  // namespace tesora
