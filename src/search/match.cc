/*
 * Walks the line character by character, comparing the word at each start; the line test stops at
 * the first missing word.
 */
#include "search/match.h"

#include <cstring>

#include "platform/sjis.h"

namespace tesora {

bool WordOccurs(std::string_view line, std::string_view word) {
  const size_t n = line.size();
  const size_t w = word.size();
  if (w == 0 || w > n) return false;
  const char* p = line.data();
  for (size_t i = 0; i + w <= n;) {
    if (p[i] == word[0] && std::memcmp(p + i, word.data(), w) == 0) return true;
    // A lead byte in last place moves i to n + 1, which ends the loop.
    i += IsLeadByte(static_cast<unsigned char>(p[i])) ? 2 : 1;
  }
  return false;
}

bool LineMatches(std::string_view line, const Words& words) {
  for (const std::string& word : words) {
    if (!word.empty() && !WordOccurs(line, word)) return false;
  }
  return true;
}

}  // namespace tesora
