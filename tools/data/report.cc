/*
 * Lays out the text that the import and the check show the user. The functions for summaries and
 * reports take finished tallies or findings and return whole strings, while Write and its two
 * callers here put text on a stream. Wording is fetched from the message table by Msg, with the
 * plural form picked by count. Widths are counted in terminal columns, since prefecture names take
 * more bytes than columns. CheckReport and CheckJson walk the same DataSetCheck and share
 * FindingText, whose flag switches it between the user's language and the fixed English of the
 * JSON.
 */
#include "report.h"

#include <cstdio>

#include "check.h"
#include "cli/program_text.h"
#include "data_set_writer.h"
#include "import.h"
#include "platform/sjis.h"
#include "platform/utf.h"
#include "search/prefectures.h"
#include "tesora/config.h"

namespace tesora::data {
namespace {

// The name of prefecture `code` with its suffix, UTF-8: "東京都".
std::string PrefName(int code) {
  // The code must be one that PrefectureByCode knows, 1 to 47, so a 0 standing for no prefecture
  // has to be sorted out by the caller.
  return FullName(PrefectureByCode(code));
}

// Columns a UTF-8 text takes on a terminal: two for every character outside
// ASCII and the half-width forms (enough for the names of prefectures).
size_t Columns(std::string_view utf8) {
  // Characters below U+1100, accented Latin letters among them, take one column, and so do the
  // half-width katakana U+FF61 to U+FF9F. 東京都 therefore counts 6 although it is 9 bytes long.
  size_t columns = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    if (!NextUtf8(utf8, &i, &c)) {
      // A byte that does not decode counts as one column and is stepped over singly, so the loop
      // always moves on and ends.
      ++i;
      ++columns;
      continue;
    }
    columns += c < 0x1100 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
  }
  return columns;
}

// Pads by columns and not by bytes: 東京都 padded to 8 gets two blanks, where a byte count of 9 would
// give none. Text already wider is returned whole, never cut, so a long value pushes its line out
// of step but loses nothing.
std::string PadTo(std::string s, size_t columns) {
  const size_t have = Columns(s);
  if (have < columns) s.append(columns - have, ' ');
  return s;
}

std::string RightAligned(const std::string& s, size_t width) {
  // Compares bytes with the width, unlike PadTo, so it lines up ASCII text such as plain digits.
  // The test also keeps the unsigned subtraction from wrapping when the text is longer than the
  // width.
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A count of something: "3 records", "1 record", "3 件のレコード".
std::string Counted(Msg what, uint64_t n, UserLanguage language = MessageLanguage()) {
  // The number is used twice: CountText picks the singular or plural wording by it, and
  // CountDigits gives the digits that fill that wording.
  return tesora::Format(CountText(what, n, language), {CountDigits(n)});
}

// Cells are padded whether or not another one follows, so a finished line can end in blanks; they
// are taken off here and not in each cell.
std::string StripTrailingBlanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

void Write(std::ostream& stream, std::string_view text) {
  // The unformatted write takes the length from the view, so the text needs no terminating NUL and
  // any width set on the stream has no effect.
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

void WriteFailure(std::ostream& err, std::string_view text) {
  Write(err, ErrorLines(kProgram, text));
}

void WriteUsageError(std::ostream& err, std::string_view command, std::string_view problem,
                     Msg usage) {
  // The name shown is program and command together, "tesora-data import", since the usage belongs
  // to the command.
  Write(err, UsageError(std::string(kProgram) + " " + std::string(command), problem, Text(usage)));
}

std::string Why(const Status& s) {
  // Builds a second Status from the reason and the system's error number with the remaining text
  // left empty; that is how the path drops out. Messages that name the file themselves would
  // otherwise show it twice.
  return StatusText(Status::Error(s.reason(), {}, s.os_errno()));
}

// --- progress -------------------------------------------------------------

std::string ProgressLine(double fraction, double megabytes_per_second) {
  // The fraction must lie within 0 to 1. Both parts of the bar are lengths cast to size_t, so a
  // fraction above 1 would make the second one negative and the cast would turn it into a huge
  // number.
  constexpr int kWidth = 30;
  // Cuts off and does not round, so the bar is full only at the end: 0.999 gives 29 marks of 30
  // and, below, 99 percent.
  const int filled = static_cast<int>(fraction * kWidth);
  char percent[8];
  char speed[32];
  std::snprintf(percent, sizeof percent, "%3d", static_cast<int>(fraction * 100));
  std::snprintf(speed, sizeof speed, "%7.1f", megabytes_per_second);
  const std::string bar = std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '.');
  return tesora::Format(Msg::kDataProgress, {bar, percent, speed});
}

// --- import ---------------------------------------------------------------

namespace {

// What the summary calls a reason for leaving a record out.
Msg LeftOutText(LeftOut r) {
  // The switch has no default, so a compiler that checks enumerations can point out a reason added
  // without a text. The return after it serves values outside the enumeration.
  switch (r) {
    case LeftOut::kNoPrefecture:
      return Msg::kDataLeftOutNoPrefecture;
    case LeftOut::kUnmappable:
      return Msg::kDataLeftOutUnmappable;
    case LeftOut::kNotText:
      return Msg::kDataLeftOutNotText;
    case LeftOut::kTooLong:
      return Msg::kDataLeftOutTooLong;
    case LeftOut::kUnclosedQuote:
      return Msg::kDataLeftOutUnclosedQuote;
  }
  return Msg::kDataLeftOutNotText;
}

// The byte order mark changes the wording for UTF-8 alone. A source whose encoding is still kAuto
// is shown as ASCII.
std::string EncodingText(Encoding e, bool bom) {
  switch (e) {
    case Encoding::kUtf8:
      return bom ? std::string(Text(Msg::kDataEncodingUtf8Bom)) : "UTF-8";
    case Encoding::kCp932:
      return std::string(Text(Msg::kDataEncodingCp932));
    case Encoding::kAuto:
      break;
  }
  return "ASCII";
}

// CSV and TSV read the same in any language and stay literal. A format still kAuto gets the
// table's text for none.
std::string FormatText(Format f) {
  switch (f) {
    case Format::kCsv:
      return "CSV";
    case Format::kTsv:
      return "TSV";
    case Format::kLines:
      return std::string(Text(Msg::kDataFormatLines));
    case Format::kAuto:
      break;
  }
  return std::string(Text(Msg::kDataFormatNone));
}

// The lines written per prefecture: three columns, the codes running down
// each.
std::string PrefectureColumns(const ImportTally& t) {
  std::string s;
  // Rounds up, so that a last, partly filled column has room: (47 + 2) / 3 is 16 rows.
  constexpr int kRows = (kPrefectureCount + 2) / 3;
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    for (int col = 0; col < 3; ++col) {
      // Codes run down the columns: row 0 holds 1, 17 and 33. Row 15 holds 16 and 32, and its
      // third would be 48, which the next line stops.
      const int code = row + 1 + col * kRows;
      if (code > kPrefectureCount) break;
      // A cell is 24 columns wide: two blanks, two digits, a blank, 8 for the name, a blank and 10
      // for the count. The longest names, such as 神奈川県, fill the 8 exactly. Codes start at 1 and
      // the tally's array at 0, hence the index code - 1.
      std::string cell = "  " + std::string(code < 10 ? "0" : "") + std::to_string(code) + " " +
                         PadTo(PrefName(code), 8) + " " +
                         RightAligned(CountDigits(t.per_prefecture[code - 1]), 10);
      line += col < 2 ? PadTo(cell, 26) : cell;
    }
    // Matters for the last row, where the break leaves the second cell padded with nothing after
    // it.
    s += StripTrailingBlanks(line) + "\n";
  }
  return s;
}

}  // namespace

// Builds the summary from top to bottom: sources, lines written, records left out, defaults and
// substitutions, leftover folders, and a closing hint. Parts with nothing to tell are skipped, so
// a clean import gives a short text. With a null placed the parts about the written set are left
// out, while those about the records read remain.
std::string ImportSummary(const ImportOptions& o, const ImportTally& t, const Placement* placed,
                          const std::vector<std::string>& leftovers) {
  const std::string_view comma = Text(Msg::kDataListSeparator);
  std::string s =
      tesora::Format(Msg::kDataSummaryRead, {Counted(Msg::kDataRecords, t.records),
                                             Counted(Msg::kDataSources, t.sources.size())}) +
      "\n";
  for (const SourceTally& st : t.sources) {
    s += "  " + st.name + ": " + EncodingText(st.encoding, st.bom);
    s += std::string(comma) + FormatText(st.format);
    s += std::string(comma) + Counted(Msg::kDataRecords, st.records);
    if (st.header) s += std::string(comma) + std::string(Text(Msg::kDataSourceHeader));
    if (st.empty > 0) s += std::string(comma) + Counted(Msg::kDataSourceEmpty, st.empty);
    s += "\n";
  }
  if (placed != nullptr) {
    const std::string lines = Counted(Msg::kDataLines, t.written);
    s += (placed->replaced ? tesora::Format(Msg::kDataSummaryWroteReplacing,
                                            {lines, o.data_set, SystemText(placed->kept)})
                           : tesora::Format(Msg::kDataSummaryWrote, {lines, o.data_set})) +
         "\n";
    s += PrefectureColumns(t);
    if (placed->removed_older) s += std::string(Text(Msg::kDataSummaryOlderRemoved)) + "\n";
  }
  if (const uint64_t out = t.left_out_total(); out > 0) {
    s += tesora::Format(Msg::kDataSummaryLeftOut, {Counted(Msg::kDataRecords, out)}) + "\n";
    // The index is cast to LeftOut, so left_out has to be ordered by the enumeration's values, and
    // these must run from 0 to kLeftOutReasons - 1 without a gap.
    for (int r = 0; r < kLeftOutReasons; ++r) {
      const ReasonTally& rt = t.left_out[r];
      if (rt.count == 0) continue;
      s += "  " +
           tesora::Format(Msg::kDataSummaryReason,
                          {Text(LeftOutText(static_cast<LeftOut>(r))), CountDigits(rt.count)}) +
           "\n";
      for (const Example& e : rt.first) {
        s += "    " + e.source + ":" + std::to_string(e.line);
        if (!e.detail.empty()) s += ": " + e.detail;
        s += "\n";
      }
      // rt.first holds examples and rt.count the total, so the ellipsis tells that more records
      // were left out than are listed: 12 counted with 5 kept shows five lines and the mark.
      if (rt.count > rt.first.size()) s += "    …\n";
    }
    // The hint is shown only where it can help: some records lacked a prefecture and no default
    // was given for them.
    if (t.left_out[static_cast<int>(LeftOut::kNoPrefecture)].count > 0 && o.default_pref == 0) {
      s += "  " + std::string(Text(Msg::kDataSummaryPrefHint)) + "\n";
    }
  }
  if (t.defaulted > 0) {
    s += tesora::Format(Msg::kDataSummaryDefaulted,
                        {Counted(Msg::kDataRecords, t.defaulted), PrefName(o.default_pref)}) +
         "\n";
  }
  if (t.substituted > 0) {
    // Dereferences o.substitute, so a tally with substituted characters must come with options
    // that hold a substitute.
    s += tesora::Format(Msg::kDataSummarySubstituted,
                        {Counted(Msg::kDataCharacters, t.substituted), SjisToUtf8(*o.substitute)}) +
         "\n";
  }
  for (const std::string& l : leftovers) {
    s += tesora::Format(Msg::kDataSummaryLeftover, {SystemText(l)}) + "\n";
  }
  std::string name = o.data_set;
  // Takes the last part of the path, accepting the slash as well as the platform's own separator:
  // "sets/osaka" gives "osaka". A name without a separator is compared whole.
  const size_t sep = name.find_last_of(std::string("/") + Env::kSeparator);
  if (sep != std::string::npos) name = name.substr(sep + 1);
  // The folder the window reads has a fixed name, so a set written under another one gets a line
  // naming kDataFolder.
  if (placed != nullptr && name != kDataFolder) {
    s += tesora::Format(Msg::kDataSummaryWindowFolder, {kDataFolder}) + "\n";
  }
  return s;
}

// --- check ----------------------------------------------------------------

namespace {

// "lines 3, 7, 12, …" from the first lines of a finding and their count.
std::string LineList(const std::vector<uint64_t>& lines, uint64_t count, UserLanguage language) {
  const std::string_view comma = Text(Msg::kDataListSeparator, language);
  std::string numbers;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) numbers += comma;
    numbers += CountDigits(lines[i]);
  }
  if (count > lines.size()) {
    numbers += comma;
    numbers += "…";
  }
  return tesora::Format(CountText(Msg::kDataLineList, lines.size(), language), {numbers});
}

// The verdict's word in the report; and in the JSON, for scripts.
std::string_view SeverityText(Severity s) {
  // A file with nothing worse than a note reads the same as a clean one; the note itself still
  // gets its own line below the file.
  switch (s) {
    case Severity::kClean:
    case Severity::kNote:
      return Text(Msg::kDataSeverityOk);
    case Severity::kWarns:
      return Text(Msg::kDataSeverityWarns);
    case Severity::kFails:
      return Text(Msg::kDataSeverityFails);
  }
  return "";
}

// Fixed words in place of table texts, so that a script reads the same verdict in every message
// language.
std::string_view SeverityName(Severity s) {
  switch (s) {
    case Severity::kClean:
    case Severity::kNote:
      return "ok";
    case Severity::kWarns:
      return "warns";
    case Severity::kFails:
      return "fails";
  }
  return "";
}

// These strings are part of what scripts match on, so a rename here breaks them even though the
// program itself goes on working.
std::string_view KindName(FindingKind k) {
  switch (k) {
    case FindingKind::kMissing:
      return "missing";
    case FindingKind::kNotRegular:
      return "not-regular-file";
    case FindingKind::kUnreadable:
      return "unreadable";
    case FindingKind::kReadFailed:
      return "read-failed";
    case FindingKind::kLongLine:
      return "line-too-long";
    case FindingKind::kLfLineEnds:
      return "lf-line-ends";
    case FindingKind::kLoneLf:
      return "lf-inside-line";
    case FindingKind::kNul:
      return "nul-bytes";
    case FindingKind::kEndMarkInside:
      return "end-mark-inside";
    case FindingKind::kNotSjis:
      return "not-shift-jis";
    case FindingKind::kUtf8:
      return "utf-8-lines";
    case FindingKind::kUtf8Bom:
      return "utf-8-byte-order-mark";
    case FindingKind::kUtf16Bom:
      return "utf-16-byte-order-mark";
    case FindingKind::kLoneCr:
      return "cr-line-ends";
    case FindingKind::kOtherCase:
      return "name-in-other-case";
  }
  return "";
}

// A failure's reason without its path: in the message language for the
// report, in English (Status::ToString) for the JSON.
std::string FailureText(const Status& s, bool json) {
  // Both branches leave the path out; they differ in the language of the reason.
  return json ? Status::Error(s.reason(), {}, s.os_errno()).ToString() : Why(s);
}

// The data set as the user named it (check's DIR, or the window's folder).
std::string SetName(const DataSetCheck& c) {
  return CommandArgument(c.given.empty() ? std::string(kDataFolder) : c.given);
}

// The import that makes the set anew, for the findings that call for it.
std::string ImportCommand(const DataSetCheck& c, bool replace) {
  // SOURCE stays a literal word for the user to fill in. With replace the line reads "tesora-data
  // import --replace SOURCE DIR", the form for a set that already exists.
  return std::string("tesora-data import ") + (replace ? "--replace " : "") + "SOURCE " +
         SetName(c);
}

// A JSON string: UTF-8 with the characters JSON escapes; bytes that are
// not UTF-8 become U+FFFD.
std::string Json(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    char32_t c;
    if (!NextUtf8(s, &i, &c)) {
      out += "\\ufffd";
      // Restarts one byte after the start wherever the decoder left i, so each undecodable byte
      // gives one U+FFFD and the valid text after it is kept.
      i = start + 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c));
      out += u;
    } else {
      // Copies the character's original bytes, so valid UTF-8 goes through unchanged and is not
      // escaped.
      out.append(s.substr(start, i - start));
    }
  }
  return out + "\"";
}

}  // namespace

std::string FindingText(const Finding& f, const DataSetCheck& c, bool json) {
  const UserLanguage language = json ? UserLanguage::kEnglish : MessageLanguage();
  const std::string count = CountDigits(f.count);
  const std::string where = LineList(f.lines, f.count, language);
  // The wording's plural follows f.count for all kinds. The arguments are views that may point
  // into temporaries of the call; Format has built its own string before those are destroyed, so
  // the result does not depend on them.
  auto text = [&](Msg id, std::initializer_list<std::string_view> args) {
    return tesora::Format(CountText(id, f.count, language), args);
  };
  switch (f.kind) {
    case FindingKind::kMissing:
      // One kind, two texts: an ok failure means that there was simply no file, while a failed
      // status adds its reason.
      return f.failure.ok() ? text(Msg::kDataFindingMissing, {})
                            : text(Msg::kDataFindingGone, {FailureText(f.failure, json)});
    case FindingKind::kNotRegular:
      return text(Msg::kDataFindingNotRegular, {});
    case FindingKind::kUnreadable:
      return text(Msg::kDataFindingUnreadable, {FailureText(f.failure, json)});
    case FindingKind::kReadFailed:
      return text(Msg::kDataFindingReadFailed, {FailureText(f.failure, json)});
    case FindingKind::kLongLine:
      return text(Msg::kDataFindingLongLine, {count, where, CountDigits(f.bytes)});
    case FindingKind::kLfLineEnds:
      // The import is suggested with --replace, because the file with these line ends shows that
      // the set already exists.
      return text(Msg::kDataFindingLfLineEnds, {count, ImportCommand(c, true)});
    case FindingKind::kLoneLf:
      return text(Msg::kDataFindingLoneLf, {count, where});
    case FindingKind::kNul:
      return text(Msg::kDataFindingNul, {count, where});
    case FindingKind::kEndMarkInside:
      return text(Msg::kDataFindingEndMark, {count, where});
    case FindingKind::kNotSjis:
      return text(Msg::kDataFindingNotSjis, {count, where, f.detail});
    case FindingKind::kUtf8:
      return text(Msg::kDataFindingUtf8, {count, where, ImportCommand(c, true)});
    case FindingKind::kUtf8Bom:
      return text(Msg::kDataFindingUtf8Bom, {});
    case FindingKind::kUtf16Bom:
      return text(Msg::kDataFindingUtf16Bom, {});
    case FindingKind::kLoneCr:
      return text(Msg::kDataFindingLoneCr, {count});
    case FindingKind::kOtherCase:
      return text(Msg::kDataFindingOtherCase, {f.detail});
  }
  return "";
}

std::string CheckReport(const DataSetCheck& c) {
  // An unusable current folder is reported first and alone, before c.folder is put into any text.
  if (c.unusable) return CurrentFolderUnusableText(c.current_folder, "DIR") + "\n";
  const std::string folder = SystemText(c.folder);
  if (c.folder_missing) {
    // Nothing stands in the way of a new set here, so the suggested import goes without --replace.
    return tesora::Format(Msg::kDataCheckNoFolder, {folder}) + "\n" +
           tesora::Format(Msg::kDataCheckMakeIt, {ImportCommand(c, false)}) + "\n";
  }
  int fails = 0, warns = 0;
  for (const FileCheck& f : c.files) {
    // The comparison adds 1 or 0, and a file has a single verdict, so it is counted in one of the
    // two at most.
    fails += f.verdict == Severity::kFails;
    warns += f.verdict == Severity::kWarns;
  }
  // Clean is what remains of all prefectures, files with notes included: 2 failing and 1 warning
  // leave 44 of 47.
  const std::string clean = std::to_string(kPrefectureCount - fails - warns);
  const std::string failing = std::to_string(fails), warning = std::to_string(warns);
  std::string s = (fails > 0 && warns > 0 ? tesora::Format(Msg::kDataCheckFailsWarns,
                                                           {folder, clean, failing, warning})
                   : fails > 0 ? tesora::Format(Msg::kDataCheckFails, {folder, clean, failing})
                   : warns > 0 ? tesora::Format(Msg::kDataCheckWarns, {folder, clean, warning})
                               : tesora::Format(Msg::kDataCheckClean, {folder, clean})) +
                  "\n";
  for (const FileCheck& f : c.files) {
    std::string line = "  " + PadTo(f.name, 7) + PadTo(PrefName(f.code), 9) +
                       PadTo(std::string(SeverityText(f.verdict)), 6);
    // A failing file without lines, such as a missing one, gets no count, as "0 lines" would
    // suggest that it had been read.
    if (f.verdict != Severity::kFails || f.lines > 0) {
      line += tesora::Format(CountText(Msg::kDataLines, f.lines),
                             {RightAligned(CountDigits(f.lines), 12)});
    }
    s += StripTrailingBlanks(line) + "\n";
    for (const Finding& x : f.findings) {
      s += "      " + FindingText(x, c, /*json=*/false) + "\n";
    }
  }
  return s;
}

// Composes the JSON by hand: keys are literals, and strings that come from data go through Json,
// which adds the quotes. Unlike the report it does not stop early for an unusable or missing
// folder but states both as flags, so the object has the same shape in each case.
std::string CheckJson(const DataSetCheck& c) {
  std::string s = "{\"folder\": " + Json(SystemText(c.folder)) +
                  ", \"clean\": " + (c.clean() ? "true" : "false") +
                  ", \"folder_missing\": " + (c.folder_missing ? "true" : "false") +
                  ", \"unusable\": " + (c.unusable ? "true" : "false") + ", \"files\": [";
  bool first_file = true;
  for (const FileCheck& f : c.files) {
    // Entries without a prefecture are skipped, which is why the comma depends on first_file and
    // not on a position in c.files.
    if (f.code == 0) continue;
    s += first_file ? "\n  " : ",\n  ";
    first_file = false;
    s += "{\"code\": " + std::to_string(f.code) + ", \"prefecture\": " + Json(PrefName(f.code)) +
         ", \"name\": " + Json(f.name) + ", \"found\": " + Json(SystemText(f.found)) +
         ", \"verdict\": " + Json(SeverityName(f.verdict)) +
         ", \"size\": " + std::to_string(f.size) + ", \"lines\": " + std::to_string(f.lines) +
         ", \"findings\": [";
    for (size_t i = 0; i < f.findings.size(); ++i) {
      const Finding& x = f.findings[i];
      if (i > 0) s += ", ";
      s += "{\"kind\": " + Json(KindName(x.kind)) + ", \"severity\": " +
           Json(x.severity == Severity::kFails   ? "fails"
                : x.severity == Severity::kWarns ? "warns"
                                                 : "note") +
           ", \"count\": " + std::to_string(x.count) + ", \"lines\": [";
      for (size_t k = 0; k < x.lines.size(); ++k) {
        if (k > 0) s += ", ";
        s += std::to_string(x.lines[k]);
      }
      s += "]";
      if (x.bytes > 0) s += ", \"bytes\": " + std::to_string(x.bytes);
      // The key "detail" is written once at most: a failed operation's reason takes precedence
      // over the finding's own detail.
      if (!x.failure.ok()) {
        s += ", \"detail\": " + Json(FailureText(x.failure, /*json=*/true));
      } else if (!x.detail.empty()) {
        s += ", \"detail\": " + Json(x.detail);
      }
      s += ", \"text\": " + Json(FindingText(x, c, /*json=*/true)) + "}";
    }
    s += "]}";
  }
  s += "\n]}\n";
  return s;
}

}  // namespace tesora::data
