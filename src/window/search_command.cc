/*
 * Two stateless steps: the words and flags are reduced to the first refusal that applies, and that
 * refusal is turned into its box text.
 */
#include "window/search_command.h"

namespace tesora {

SearchRefusal RefusalOf(const Words& words, const Flags& flags) {
  bool any_word = false;
  for (const std::string& word : words) any_word = any_word || !word.empty();
  if (!any_word) return SearchRefusal::kNoWords;
  bool any_tick = false;
  // Any nonzero flag counts, so box 48 ticked alone is enough.
  for (int flag : flags) any_tick = any_tick || flag != 0;
  if (!any_tick) return SearchRefusal::kNoPrefecture;
  return SearchRefusal::kNone;
}

std::string_view RefusalText(SearchRefusal refusal) {
  switch (refusal) {
    case SearchRefusal::kNone:
      break;
    case SearchRefusal::kNoWords:
      return "検索ワードがありません";
    case SearchRefusal::kNoPrefecture:
      return "都道府県を選択していません";
  }
  return {};
}

}  // namespace tesora
