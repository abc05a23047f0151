// The match test: does a word occur in a line at a Shift-JIS character boundary?
//
//   WordOccurs("\x93\x8c\x8b\x9e\x93\x73", "\x8b\x9e")   // 東京都 holds 京: true
//   WordOccurs("\x82\x50", "P")                         // １ ends in 'P': false
//   LineMatches(line, words)                            // every non-empty word occurs
//
// Boundaries are found by walking the line from its first byte: a lead byte
// (IsLeadByte, sjis.h) begins a two-byte character, any other byte is a
// character of its own. Bytes are compared exactly, with no folding of case or
// width. A word longer than the line never occurs.
#pragma once

#include <string_view>

#include "search/request.h"

namespace tesora {

// True when `word` (non-empty) occurs in `line` starting at a character boundary.
bool WordOccurs(std::string_view line, std::string_view word);

// True when each non-empty word occurs in `line`. With every word empty this
// is true for any line: the caller decides about lines of zero bytes.
bool LineMatches(std::string_view line, const Words& words);

}  // namespace tesora
