/*
 * Builds, as UTF-8 strings, the texts the import and check commands show: help, refusals, the
 * progress bar, the import summary and the check report as prose or JSON. Apart from Write, which
 * sends text to a stream, the functions here print nothing and keep no state; they turn their
 * arguments into a string and return it. Short problem texts come back bare, and wrappers such as
 * Failure, ImportUsageError and CheckUsageError add the program's name, the usage lines and the
 * line end. ImportSummary and CheckReport lay their tables out by terminal columns rather than
 * bytes, because the names of prefectures are wide characters. FindingText is shared by the prose
 * report and the JSON, so both describe a finding in the same words.
 */
#include "messages.h"

#include <algorithm>
#include <cstdio>

#include "check.h"
#include "data_set_writer.h"
#include "import.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/utf.h"
#include "search/prefectures.h"
#include "tesora/config.h"

namespace tesora::data::msg {
namespace {

// Failure puts this name before its text; the usage lines spell it out by hand, so a change of
// name has to be made in both.
constexpr std::string_view kProgram = "tesora-data";

// The text goes between the quotes as it is; a quote or a control character inside it is not
// escaped.
std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

}  // namespace

// An unformatted write by length, so a NUL inside the text does not end it and the stream's width
// and fill settings do not touch it. The flush makes a text without a line end, such as the
// progress line, leave the stream's buffer at once.
void Write(std::ostream& stream, std::string_view text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

// Groups the digits by hand, so the result does not depend on the locale. The output is for
// people: CheckJson uses std::to_string instead, since a JSON number may hold no commas.
std::string Count(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is still to come: 1234567 gets one at i
    // = 1 (6 left) and at i = 4 (3 left). The test for i > 0 keeps 123456 from beginning with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// --- the program ----------------------------------------------------------

std::string MainUsage() {
  // Both MainHelp and UnknownCommand begin from or contain these lines. The import and check
  // synopses are written out again in their own help and usage errors, so an option changed here
  // must be changed there too.
  return "Usage: tesora-data import [options] SOURCE... DATASET\n"
         "       tesora-data check [--json] [--encoding ENC] [DIR]\n"
         "       tesora-data sample [options] DIR\n"
         "       tesora-data --help | --version\n";
}

std::string MainHelp() {
  std::string text = MainUsage();
  // The folder's name is put in from kDataFolder between the pieces, so the help follows the
  // constant. Inside the raw string each blank and line break is printed as typed.
  text += "\nMakes and checks the data sets the search window reads: a folder (";
  text += kDataFolder;
  text += R"() of 47
Shift-JIS text files 01.dat ... 47.dat, one per prefecture, with CR LF line
ends, below the folder the window starts in.

Commands:
  import   make a data set from directory exports: CSV, TSV or text files
           in UTF-8 (with or without a byte-order mark) or Shift-JIS
  check    say what the window would do with each file of a data set
           (run it when a search shows データ異常)
  sample   write a synthetic data set, for trying the search

Run 'tesora-data COMMAND --help' for a command's options.
)";
  return text;
}

std::string UnknownCommand(std::string_view command) {
  // Failure ends its text with a line end, so the usage begins on a line of its own.
  return Failure("unknown command " + Quoted(command)) + MainUsage() +
         "Try 'tesora-data --help' for more information.\n";
}

// --- common ---------------------------------------------------------------

std::string UnknownOption(std::string_view option) {
  // Returned without the program's name or a line end, the form that ImportUsageError and
  // CheckUsageError take as their problem.
  return "unknown option " + Quoted(option);
}

std::string OptionNeedsValue(std::string_view option) {
  return "option " + Quoted(option) + " needs a value";
}

std::string OptionTakesNoValue(std::string_view option) {
  return "option " + Quoted(option) + " takes no value";
}

std::string BadOptionValue(std::string_view option, std::string_view value) {
  return std::string(option) + ": " + Quoted(value) + " is not a value it takes (see --help)";
}

std::string NoSystemForm(std::string_view name) {
  return Quoted(name) + " holds a character the system's code page cannot represent";
}

// Ends the text with the one line end it needs; a text that already has its own would be followed
// by an empty line.
std::string Failure(std::string_view text) {
  return std::string(kProgram) + ": " + std::string(text) + "\n";
}

std::string Why(const Status& s) {
  // The status is built again with an empty path, because callers such as CannotRead already put
  // the quoted name in front and ToString would otherwise name the path a second time.
  return Status::Error(s.reason(), {}, s.os_errno()).ToString();
}

// --- progress -------------------------------------------------------------

std::string ProgressLine(double fraction, double megabytes_per_second) {
  // The fraction must lie between 0 and 1: beyond that one of the two lengths below is negative,
  // and its cast to size_t turns it into a huge one.
  constexpr int kWidth = 30;
  // Cut off, not rounded: 0.5 gives 15 marks and 15 dots, while 0.999 gives 29 marks and 99%, so a
  // full bar and 100% show only when the fraction reaches 1.
  const int filled = static_cast<int>(fraction * kWidth);
  char figures[64];
  // The fixed widths keep the line equally long from call to call, up to 99999.9 MB/s, so a later
  // line can cover an earlier one. No line end or carriage return is added; that is left to the
  // caller.
  std::snprintf(figures, sizeof figures, "] %3d%%  %7.1f MB/s", static_cast<int>(fraction * 100),
                megabytes_per_second);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kWidth - filled), '.') + figures;
}

// --- import ---------------------------------------------------------------

namespace {

// The name of prefecture `code` with its suffix, UTF-8: "東京都".
std::string PrefName(int code) {
  return FullName(PrefectureByCode(code));
}

// Columns a UTF-8 text takes on a terminal: two for every character outside
// ASCII and the half-width forms (enough for the names of prefectures).
size_t Columns(std::string_view utf8) {
  size_t columns = 0;
  // The loop has no step of its own: NextUtf8 moves i past each character it decodes, and the
  // failure branch moves it by one byte, counted as one column.
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    if (!NextUtf8(utf8, &i, &c)) {
      ++i;
      ++columns;
      continue;
    }
    // The whole condition is evaluated before the ?:, so each character adds 1 or 2. 東京都 is nine
    // bytes but six columns; the range 0xFF61 to 0xFF9F is the half-width katakana, which take one
    // column each.
    columns += c < 0x1100 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
  }
  return columns;
}

// Counts terminal columns, so 東京都 padded to 8 gets two blanks. A text that is already wide enough
// comes back whole, never cut, and then pushes the rest of its row to the right.
std::string PadTo(std::string s, size_t columns) {
  const size_t have = Columns(s);
  if (have < columns) s.append(columns - have, ' ');
  return s;
}

// Measures bytes, not columns, which is enough for the ASCII figures from Count that it is given
// here; text with wide characters would need Columns.
std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// What the summary calls a reason for leaving a record out.
std::string_view LeftOutText(LeftOut r) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a reason is added. The return after the switch serves only values outside the enum.
  switch (r) {
    case LeftOut::kNoPrefecture:
      return "no prefecture";
    case LeftOut::kUnmappable:
      return "a character Shift-JIS (CP932) lacks";
    case LeftOut::kNotText:
      return "bytes that are not text in the source's encoding";
    case LeftOut::kTooLong:
      return "longer than 32767 bytes as a line";
    case LeftOut::kUnclosedQuote:
      return "a quote that is never closed";
  }
  return "";
}

std::string_view EncodingText(Encoding e, bool bom) {
  switch (e) {
    case Encoding::kUtf8:
      return bom ? "UTF-8 with byte-order mark" : "UTF-8";
    case Encoding::kCp932:
      return "Shift-JIS (CP932)";
    case Encoding::kAuto:
      // A source whose encoding is still kAuto in the tally is reported as ASCII by the return
      // below.
      break;
  }
  return "ASCII";
}

std::string_view FormatText(Format f) {
  switch (f) {
    case Format::kCsv:
      return "CSV";
    case Format::kTsv:
      return "TSV";
    case Format::kLines:
      return "plain lines";
    case Format::kAuto:
      // A format still at kAuto in the tally is reported as "no records" by the return below.
      break;
  }
  return "no records";
}

}  // namespace

std::string ImportHelp() {
  std::string text = "Usage: tesora-data import [options] SOURCE... DATASET\n";
  // The raw string opens with a line break, which ends up as the empty line between the synopsis
  // and the text. The sentence is broken off where kDataFolder goes in.
  text += R"(
Makes the data-set folder DATASET (the window reads the folder )";
  text += kDataFolder;
  text += R"( below the
folder it starts in) from one or more directory exports: CSV, TSV or
plain-text files, in UTF-8 with or without a byte-order mark, or in
Shift-JIS (code page 932). It holds the 47 files 01.dat ... 47.dat, one per
prefecture, in Shift-JIS with CR LF line ends, as the window reads them.

Every record becomes one line, the sources read in the order given: its
fields joined by the separator (a full-width blank), a line break inside a
quoted field made a blank. Its prefecture is the first full prefecture name
(北海道, 東京都, 京都府, 大阪府 or a name ending in 県) that begins a field
or follows a blank in one (東京都 is never taken for 京都), or the one the
column given with --pref-column names. 〜 and − become ～ and －, as the window
takes them; a record with a character Shift-JIS lacks (an emoji), with bytes
that are not text, of more than 32767 bytes as a line, or without a
prefecture is left out and reported, with its source and line.

The set is built in a new folder beside DATASET and takes its place only when
complete: a failure or a stop (Ctrl+C, a kill) leaves an existing set as it
was. An existing DATASET is replaced only with --replace.

Options:
  --replace          replace an existing DATASET; the old set is kept as
                     DATASET.old (a DATASET.old from before is removed)
  --input-encoding ENC
                     the sources' encoding: utf-8, cp932 (also: sjis,
                     shift_jis) or auto (the default: each source is looked
                     at; a byte-order mark always means UTF-8)
  --format FMT       csv, tsv, lines or auto (the default: .csv and .tsv by
                     their names, else a tab in the first line makes TSV, a
                     comma CSV (not in a .txt), anything else plain lines)
  --header           the first record of each source is a header: skipped
  --no-header        no record is a header (the default skips the first
                     record of a CSV or TSV source when it names no
                     prefecture)
  --columns LIST     the fields to write and their order: numbers from 1,
                     ranges, e.g. 2,5,3-4 (default: every field)
  --pref-column N    take the prefecture from field N: a code 1 to 47, a
                     name (東京 or 東京都) or an address that begins with one
  --default-pref P   file the records without a prefecture under P (a code
                     or a name) instead of leaving them out
  --separator TEXT   what joins the fields (default: the full-width blank)
  --substitute TEXT  put TEXT (e.g. 〓) in place of every character
                     Shift-JIS lacks and of bytes that are not text, instead
                     of leaving the record out
  -q, --quiet        no progress line and no summary
  --encoding ENC     write the summary and the messages to a file or a pipe
                     in ENC: utf-8 or cp932 (by default in the encoding of
                     the locale, or of the console on Windows)
  -h, --help         print this help and exit

A summary follows: the records read, the lines written per prefecture, and
the records left out by reason, with the first few lines of each. On a
terminal a progress line shows while an import takes longer than a moment.

Exit status:
  0  every record was written
  1  the set was written, but some records were left out (see the summary)
  2  bad usage, a source that cannot be read, an existing DATASET without
     --replace, no record to write, or the set could not be written: no set
     was made or changed
)";
  return text;
}

// Expects a bare problem text: Failure supplies the program's name and the line end. The synopsis
// repeats the first line of ImportHelp and has to change with it.
std::string ImportUsageError(std::string_view problem) {
  return Failure(problem) + "Usage: tesora-data import [options] SOURCE... DATASET\n" +
         "Try 'tesora-data import --help' for more information.\n";
}

std::string ImportNeedsSources() {
  return "no SOURCE and no DATASET given";
}

std::string ImportNeedsDataSet() {
  return std::string("no DATASET given: the last argument is the data-set folder to make, e.g. ") +
         kDataFolder;
}

std::string NotADataSetName(std::string_view name) {
  return Quoted(name) + " names no folder to make: give the data set's name, e.g. " + kDataFolder;
}

std::string CannotUse(std::string_view name, const Status& s) {
  return Quoted(name) + ": " + Why(s);
}

// The .old suffix is only text here, as it is in ImportHelp; both have to agree with the name
// under which the import really keeps the old set.
std::string DataSetExists(std::string_view name) {
  return Quoted(name) + " exists: give --replace to replace it (the old set is kept as " +
         std::string(name) + ".old)";
}

std::string DataSetIsNoFolder(std::string_view name, bool link) {
  // A link gets its own answer because the user can act on it by naming the folder behind it; the
  // other wording covers anything else that is not a folder.
  return Quoted(name) + (link ? " is a symbolic link: give the folder it leads to"
                              : " exists and is not a folder: it is not replaced");
}

std::string KeptIsNoFolder(std::string_view name) {
  return Quoted(name) + " exists and is not a folder: move it away to keep the old set there";
}

std::string CannotRead(std::string_view name, const Status& s) {
  return "cannot read " + Quoted(name) + ": " + Why(s);
}

std::string Utf16Source(std::string_view name) {
  return Quoted(name) +
         " is UTF-16 text: save it as UTF-8 (in a spreadsheet: CSV UTF-8) or as Shift-JIS";
}

// Promises that nothing was changed, so it fits only failures that happen before an existing set
// is touched. CannotPlace makes no such promise.
std::string CannotBuild(std::string_view name, const Status& s) {
  return "cannot write the data set " + Quoted(name) + ": " + Why(s) + " (nothing was changed)";
}

std::string CannotPlace(std::string_view name, const Status& s) {
  return "cannot put the data set in place as " + Quoted(name) + ": " + Why(s);
}

std::string Stopped(std::string_view name) {
  // Already a complete line, through Failure; NothingToWrite, by contrast, returns a bare text
  // that still needs the program's name and a line end.
  return Failure("stopped; " + Quoted(name) + " is as it was");
}

std::string NothingToWrite(std::string_view name) {
  return "no record could be written: " + Quoted(name) + " was not made or changed";
}

std::string QuietLeftOut(uint64_t n) {
  // One record takes the singular verb; 1234 reads "1,234 records were left out".
  return Failure(Count(n) + (n == 1 ? " record was" : " records were") +
                 " left out; run without --quiet to see which and why");
}

std::string NotUtf8Byte(std::string_view hex) {
  return "byte " + std::string(hex) + " is not UTF-8";
}

// Puts the number before the character itself, since a terminal may have no glyph for it. The
// caller must pass `utf8` as the encoding of the same `c`; nothing here compares the two.
std::string CodePoint(char32_t c, std::string_view utf8) {
  char u[16];
  // Four digits are the least, not the most: U+1F600 comes out with five. Even eight digits fit
  // the buffer, with "U+" and the final NUL making 11 bytes.
  std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(c));
  return std::string(u) + " " + std::string(utf8);
}

std::string NotSjisBytes(std::string_view hex) {
  return "bytes " + std::string(hex);
}

std::string MoreThanBytes(uint64_t n) {
  return "a field of more than " + Count(n) + " bytes";
}

std::string LineBytes(uint64_t n) {
  return Count(n) + " bytes";
}

// Works down from what was read to what was written, what was left out, and what was filled in or
// replaced, then adds notes. Only the part on the sources is unconditional; each later part
// appears when its pointer is set or its count is above zero, so a plain import gets a short
// summary.
std::string ImportSummary(const ImportOptions& o, const ImportTally& t, const Placement* placed,
                          const std::vector<std::string>& leftovers) {
  std::string s;
  s += "Read " + Count(t.records) + (t.records == 1 ? " record" : " records") + " from " +
       Count(t.sources.size()) + (t.sources.size() == 1 ? " source:\n" : " sources:\n");
  for (const SourceTally& st : t.sources) {
    s += "  " + st.name + ": " + std::string(EncodingText(st.encoding, st.bom)) + ", " +
         std::string(FormatText(st.format)) + ", " + Count(st.records) +
         (st.records == 1 ? " record" : " records");
    if (st.header) s += ", the first line taken for a header";
    if (st.empty > 0) s += ", " + Count(st.empty) + " empty lines passed over";
    s += "\n";
  }
  if (placed != nullptr) {
    s +=
        "Wrote " + Count(t.written) + (t.written == 1 ? " line" : " lines") + " into " + o.data_set;
    if (placed->replaced)
      s += ", in place of the set before, now kept as " + SystemText(placed->kept);
    s += ":\n";
    // Three columns, the codes running down each.
    constexpr int kRows = (kPrefectureCount + 2) / 3;
    // With 47 prefectures kRows is (47 + 2) / 3 = 16, the division rounded up so that three
    // columns hold them all.
    for (int row = 0; row < kRows; ++row) {
      std::string line;
      for (int col = 0; col < 3; ++col) {
        // Neighbours in a row lie kRows apart: row 0 shows 1, 17 and 33. Row 15 shows 16 and 32
        // and would go on to 48, which the next line stops before per_prefecture is read past its
        // end.
        const int code = row + 1 + col * kRows;
        if (code > kPrefectureCount) break;
        // A cell is 24 columns wide: two blanks, two digits, a blank, 8 for the name, a blank and
        // 10 for the count. Eight columns hold the longest names, which have four characters, such
        // as 神奈川県.
        std::string cell = "  " + std::string(code < 10 ? "0" : "") + std::to_string(code) + " " +
                           PadTo(PrefName(code), 8) + " " +
                           RightAligned(Count(t.per_prefecture[code - 1]), 10);
        // Padding to 26 adds two blanks after the count as a gutter; the last column gets none, as
        // nothing follows it.
        line += col < 2 ? PadTo(cell, 26) : cell;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      s += line + "\n";
    }
    if (placed->removed_older) s += "The older kept set was removed to make room for it.\n";
  }
  // The hints and examples hang on the total over all reasons, so an import that left nothing out
  // prints no heading here.
  if (const uint64_t out = t.left_out_total(); out > 0) {
    s += "Left out " + Count(out) + (out == 1 ? " record:\n" : " records:\n");
    for (int r = 0; r < kLeftOutReasons; ++r) {
      // The array is indexed by the value of LeftOut, and the cast below turns the index back into
      // the reason. The enumerators must therefore run from 0 without gaps, and kLeftOutReasons
      // must grow with them.
      const ReasonTally& rt = t.left_out[r];
      if (rt.count == 0) continue;
      s += "  " + std::string(LeftOutText(static_cast<LeftOut>(r))) + ": " + Count(rt.count) + "\n";
      for (const Example& e : rt.first) {
        s += "    " + e.source + ":" + std::to_string(e.line);
        if (!e.detail.empty()) s += ": " + e.detail;
        s += "\n";
      }
      // `first` holds only some of the cases; the ellipsis shows that the count goes beyond the
      // examples listed.
      if (rt.count > rt.first.size()) s += "    …\n";
    }
    // The advice is of use only when records lacked a prefecture and no default was given; with
    // --default-pref already set it would suggest what the user has done.
    if (t.left_out[static_cast<int>(LeftOut::kNoPrefecture)].count > 0 && o.default_pref == 0) {
      s += "  (--pref-column names the field with the prefecture; --default-pref files such "
           "records under one)\n";
    }
  }
  if (t.defaulted > 0) {
    // Relies on default_pref being a real prefecture code whenever records were counted as
    // defaulted.
    s += Count(t.defaulted) + (t.defaulted == 1 ? " record" : " records") +
         " without a prefecture filed under " + PrefName(o.default_pref) + ".\n";
  }
  if (t.substituted > 0) {
    // `substitute` is dereferenced without a test, so a count above zero must mean that a
    // substitute was given. It is held in Shift-JIS and turned back into UTF-8 for the summary.
    s += Count(t.substituted) + (t.substituted == 1 ? " character" : " characters") +
         " replaced by " + SjisToUtf8(*o.substitute) + ".\n";
  }
  for (const std::string& l : leftovers) {
    // Leftover folders are only named, not removed, because one of them may belong to an import
    // that is still running.
    s += "Note: " + SystemText(l) +
         " was left by an import that did not end; remove it when no import is running.\n";
  }
  std::string name = o.data_set;
  // Searches for the slash as well as the platform's own separator, so that sets/new gives "new"
  // with either style of path.
  const size_t sep = name.find_last_of(std::string("/") + Env::kSeparator);
  if (sep != std::string::npos) name = name.substr(sep + 1);
  // The note matters only when a set was really put in place under a name the window does not look
  // for; after a failed import it would mislead.
  if (placed != nullptr && name != kDataFolder) {
    s += std::string("Note: the window reads the folder named ") + kDataFolder +
         " in the folder it starts in.\n";
  }
  return s;
}

// --- check ----------------------------------------------------------------

namespace {

// "lines 3, 7, 12 …" from the first lines of a finding and their count.
std::string LineList(const std::vector<uint64_t>& lines, uint64_t count) {
  std::string s = lines.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) s += ", ";
    s += Count(lines[i]);
  }
  if (count > lines.size()) s += ", …";
  return s;
}

std::string_view SeverityText(Severity s) {
  switch (s) {
    case Severity::kClean:
      return "ok";
    case Severity::kNote:
      // A note does not hinder the search, so the file still reads "ok" in the report and in the
      // JSON verdict; the note itself is listed among the file's findings.
      return "ok";
    case Severity::kWarns:
      return "warns";
    case Severity::kFails:
      return "fails";
  }
  return "";
}

// These names are the "kind" values in the --json output, which scripts compare against. Changing
// one breaks those scripts, while the sentences in FindingText can be reworded freely.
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

// One finding as a sentence.
std::string FindingText(const Finding& f) {
  // Made for each kind but used only by those that concern single lines; for findings on the whole
  // file the list may be empty and the text is dropped.
  const std::string where = LineList(f.lines, f.count);
  switch (f.kind) {
    case FindingKind::kMissing:
      // Both arms of the ?: need a common type, hence the empty std::string in place of a literal.
      return "missing" + (f.detail.empty() ? std::string() : " (" + f.detail + ")") +
             ": every search of this prefecture stops with データ異常";
    case FindingKind::kNotRegular:
      return "not a regular file (a folder, a device or a pipe): every search of this prefecture "
             "stops with データ異常";
    case FindingKind::kUnreadable:
      return "cannot be opened: " + f.detail +
             "; no right to read it, or another program holds it locked: every search of this "
             "prefecture stops with データ異常";
    case FindingKind::kReadFailed:
      return "cannot be read: " + f.detail + ": the search stops there with データ異常";
    case FindingKind::kLongLine:
      return Count(f.count) + (f.count == 1 ? " line holds" : " lines hold") +
             " more than the 32767 bytes a line may have (" + where + "; the longest " +
             Count(f.bytes) + " bytes): the search stops at the first with データ異常";
    case FindingKind::kLfLineEnds:
      // Names no line numbers, because a file with only LF ends is one single line to the window.
      // Here the count is of line ends, not of lines.
      return "its " + Count(f.count) +
             " line ends are line feeds (LF) alone, which end no line here: the window reads "
             "the whole file as one line; make the set anew with tesora-data import";
    case FindingKind::kLoneLf:
      return Count(f.count) + (f.count == 1 ? " line holds" : " lines hold") +
             " a line feed (LF) that does not end it (" + where +
             "): the window lists the line with what follows the LF";
    case FindingKind::kNul:
      return Count(f.count) + (f.count == 1 ? " line holds" : " lines hold") + " NUL bytes (" +
             where + "), which the window drops";
    case FindingKind::kEndMarkInside:
      return Count(f.count) + (f.count == 1 ? " line holds" : " lines hold") +
             " the end mark 0x1A before the file's end (" + where +
             "), which the window keeps as a character";
    case FindingKind::kNotSjis:
      // For this kind `detail` carries the first offending bytes; in other kinds it holds a system
      // reason or a file name, so its meaning depends on `kind`.
      return Count(f.count) + (f.count == 1 ? " line holds" : " lines hold") +
             " bytes that are not Shift-JIS (" + where + "; the first " + f.detail +
             "): the window shows them as other characters";
    case FindingKind::kUtf8:
      return Count(f.count) + (f.count == 1 ? " line looks" : " lines look") +
             " like UTF-8 text (" + where +
             "): the window shows such lines garbled, and words typed into it do not match "
             "them; "
             "convert the source with tesora-data import";
    case FindingKind::kUtf8Bom:
      return "begins with a UTF-8 byte-order mark: the file is UTF-8, not Shift-JIS";
    case FindingKind::kUtf16Bom:
      return "begins with a UTF-16 byte-order mark: the file is UTF-16, not Shift-JIS";
    case FindingKind::kLoneCr:
      return Count(f.count) + (f.count == 1 ? " line ends" : " lines end") +
             " in a carriage return (CR) alone, which ends a line here as CR LF does";
    case FindingKind::kOtherCase:
      return "read as " + f.detail + ", the name in other letter case";
  }
  return "";
}

// A JSON string: UTF-8 with the characters JSON escapes; bytes that are
// not UTF-8 become U+FFFD.
std::string Json(std::string_view s) {
  // The surrounding quotes are added here, so callers must not write their own around the result.
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    // NextUtf8 moves i, so the first byte's place is kept for copying the character whole and for
    // stepping on after a failure.
    const size_t start = i;
    char32_t c;
    if (!NextUtf8(s, &i, &c)) {
      out += "\\ufffd";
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
      // Anything else, Japanese text included, is copied as its own UTF-8 bytes, which JSON allows
      // without escapes.
      out.append(s.substr(start, i - start));
    }
  }
  return out + "\"";
}

}  // namespace

std::string CheckHelp() {
  std::string text = "Usage: tesora-data check [--json] [--encoding ENC] [DIR]\n";
  text += R"(
Reads the 47 files of the data set in DIR as the search window reads them
and says, for each, what the window would do with it. Without DIR: the data
set the window reads when it starts in the current folder, the folder )";
  // The folder's name comes from the constant, in the middle of the sentence, so the help and the
  // lookup hint in CheckReport stay alike.
  text += kDataFolder;
  text += R"( in it.

  fails  every search of the prefecture stops with データ異常: the file is
         missing, is not a regular file, cannot be opened (no right to read
         it, locked) or read, or holds a line of more than 32767 bytes;
  warns  the file is searched, but its lines are not what they look like:
         line feeds (LF) that end no line (a file with LF line ends reads as
         one line), NUL bytes (dropped), a 0x1A before the file's end,
         bytes that are not Shift-JIS, lines of UTF-8 text;
  ok     searched as it should be; worth a note: lines ended by CR alone, a
         name in other letter case (13.DAT).

Lines are numbered as the window reads them, from 1. The name shown is the
one the window looks for (NN.dat; a file whose name differs only in letter
case is read when there is none of that name).

  --json          the same as one JSON object (UTF-8), for scripts
  --encoding ENC  write the report to a file or a pipe in ENC: utf-8 or
                  cp932 (by default in the encoding of the locale, or of
                  the console on Windows)
  -h, --help      print this help and exit

Exit status: 0 every file is searched cleanly, 1 a file fails or warns (or
there is no data set), 2 bad usage.
)";
  return text;
}

std::string CheckUsageError(std::string_view problem) {
  // The same synopsis opens CheckHelp and stands in MainUsage; the three must be kept in step.
  return Failure(problem) + "Usage: tesora-data check [--json] [--encoding ENC] [DIR]\n" +
         "Try 'tesora-data check --help' for more information.\n";
}

std::string CheckOneFolder() {
  return "more than one folder given";
}

std::string CheckReport(const DataSetCheck& c) {
  std::string s = "Data set " + SystemText(c.folder);
  // Tested before folder_missing, and both cases return early: there is nothing worth saying about
  // single files when the folder as a whole cannot serve.
  if (c.unusable) {
    return s +
           ": the window started in this folder cannot use it (its path is longer than 246 "
           "bytes): it finds no data set and keeps no settings.\n";
  }
  if (c.folder_missing) {
    return s + ": there is no such folder; every search shows データ異常.\n" +
           "Make the set with: tesora-data import SOURCE " + kDataFolder + "\n";
  }
  int fails = 0, warns = 0;
  for (const FileCheck& f : c.files) {
    // Each comparison adds 0 or 1. A file has one verdict, so it is counted at most once.
    fails += f.verdict == Severity::kFails;
    warns += f.verdict == Severity::kWarns;
  }
  // Taken by subtraction, so files with only notes count as clean. It also relies on `files`
  // holding an entry for each prefecture: one without an entry would be counted as clean.
  const int clean = kPrefectureCount - fails - warns;
  s += ": " + std::to_string(clean) + " of 47 files are searched cleanly";
  if (fails > 0) s += ", " + std::to_string(fails) + " fail";
  if (warns > 0) s += ", " + std::to_string(warns) + " warn";
  s += ".\n";
  for (const FileCheck& f : c.files) {
    // The widths leave one blank after the longest text: six characters for 01.dat, eight columns
    // for a name of four kanji, five for "warns" or "fails".
    std::string line = "  " + PadTo(f.name, 7) + PadTo(PrefName(f.code), 9) +
                       PadTo(std::string(SeverityText(f.verdict)), 6);
    // A file that failed before a line was read, such as a missing one, shows no count, since "0
    // lines" would read like an empty file. One that failed midway shows the lines counted so far,
    // and an empty file that did not fail does show 0.
    if (f.verdict != Severity::kFails || f.lines > 0) {
      line += RightAligned(Count(f.lines), 12) + (f.lines == 1 ? " line" : " lines");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s += line + "\n";
    for (const Finding& x : f.findings) s += "      " + FindingText(x) + "\n";
  }
  return s;
}

// Always gives one complete object. Unlike CheckReport it does not return early: an unusable or
// missing folder shows in the flags, and whatever entries `files` holds are still written.
std::string CheckJson(const DataSetCheck& c) {
  std::string s = "{\"folder\": " + Json(SystemText(c.folder)) +
                  ", \"clean\": " + (c.clean() ? "true" : "false") +
                  ", \"folder_missing\": " + (c.folder_missing ? "true" : "false") +
                  ", \"unusable\": " + (c.unusable ? "true" : "false") + ", \"files\": [";
  // A flag rather than an index decides on the comma, because entries with code 0 are skipped and
  // the first one written need not be the first in the list.
  bool first_file = true;
  for (const FileCheck& f : c.files) {
    if (f.code == 0) continue;
    s += first_file ? "\n  " : ",\n  ";
    first_file = false;
    // Strings go through Json for their quotes and escapes, while numbers are written plain,
    // without the commas Count would add.
    s += "{\"code\": " + std::to_string(f.code) + ", \"prefecture\": " + Json(PrefName(f.code)) +
         ", \"name\": " + Json(f.name) + ", \"found\": " + Json(SystemText(f.found)) +
         ", \"verdict\": " + Json(SeverityText(f.verdict)) +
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
      // "bytes" and "detail" are left out when they hold nothing, so a reader of the JSON has to
      // treat both as optional.
      if (x.bytes > 0) s += ", \"bytes\": " + std::to_string(x.bytes);
      if (!x.detail.empty()) s += ", \"detail\": " + Json(x.detail);
      s += ", \"text\": " + Json(FindingText(x)) + "}";
    }
    s += "]}";
  }
  // With no entries written this still closes to a valid empty array.
  s += "\n]}\n";
  return s;
}

}  // namespace tesora::data::msg
