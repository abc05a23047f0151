/*
 * Turns the arguments of an import into options, and the records of its sources into Shift-JIS
 * lines filed by prefecture. RunImport checks the place of the set, opens the sources and only
 * then starts the writer. Records then go from a SourceReader through Importer::Take, which
 * converts and joins the fields, finds the prefecture, and adds the line to the writer or notes
 * why it cannot. One ImportTally gathers the counts behind the summary and the exit status. Once
 * the writer has started, a way out before Finish has to call Abandon first.
 */
#include "import.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <span>

#include "platform/path.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "platform/utf.h"
#include "prefecture_rule.h"
#include "report.h"
#include "terminal.h"
#include "tesora/config.h"

namespace tesora::data {
namespace {

// Shared by the signal handler and the record loop of RunImport, which polls it. It belongs to the
// process, not to one run, so RunImport clears it before it installs its handlers.
std::atomic<bool> g_stop{false};

// A whole number from 1 to `max`; 0 when `text` is not one.
int PositiveNumber(std::string_view text, int max) {
  // from_chars takes a minus sign but no plus sign or leading blank, so "-3" parses and falls to
  // the range test while "+3" fails at once. The test of ptr against end refuses "3x", and a
  // number too large for int comes back as an error.
  int n = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, n);
  return ec == std::errc() && ptr == end && n >= 1 && n <= max ? n : 0;
}

// "1,3-5" as 1, 3, 4, 5.
bool ParseColumns(std::string_view list, std::vector<int>* columns) {
  constexpr int kMax = static_cast<int>(kMaxFields);
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const size_t dash = item.find('-');
    const int first = PositiveNumber(item.substr(0, dash), kMax);
    const int last =
        dash == std::string_view::npos ? first : PositiveNumber(item.substr(dash + 1), kMax);
    // A bad number is 0, so "3-x" gives last 0 and fails as a range that runs backwards. Testing
    // last < first before the sum keeps the cast from seeing a negative number. The range adds
    // last - first + 1 columns, hence the >=: with kMaxFields - 2 columns held, "3-5" would add
    // three and is refused. Repeated columns are allowed, and "1," fails on the empty item after
    // its comma.
    if (first == 0 || last < first ||
        columns->size() + static_cast<size_t>(last - first) >= kMaxFields) {
      return false;
    }
    for (int c = first; c <= last; ++c) columns->push_back(c);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

bool ParseEncoding(std::string_view v, Encoding* e) {
  std::string lower;
  // Only A to Z are folded, by hand, so the result does not depend on the locale. ParseFormat
  // folds nothing: "CSV" is refused there.
  for (char c : v) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower == "auto") {
    *e = Encoding::kAuto;
  } else if (lower == "utf-8" || lower == "utf8") {
    *e = Encoding::kUtf8;
  } else if (lower == "cp932" || lower == "sjis" || lower == "shift_jis" || lower == "shift-jis" ||
             lower == "windows-31j" || lower == "ms932") {
    *e = Encoding::kCp932;
  } else {
    return false;
  }
  return true;
}

bool ParseFormat(std::string_view v, Format* f) {
  if (v == "auto") {
    *f = Format::kAuto;
  } else if (v == "csv") {
    *f = Format::kCsv;
  } else if (v == "tsv") {
    *f = Format::kTsv;
  } else if (v == "lines") {
    *f = Format::kLines;
  } else {
    return false;
  }
  return true;
}

// A text of the command line in Shift-JIS, for the separator and the
// substitute: no line end or NUL, which no line may hold.
bool LineText(std::string_view utf8, std::string* sjis) {
  // The length 3 is needed because a string_view made from the bare literal would end before the
  // NUL. Searching by byte is sound in Shift-JIS, since no second byte of a character has the
  // value of CR, LF or NUL.
  return Utf8ToSjis(utf8, sjis) &&
         sjis->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Characters that belong to the one before them and get no substitute of
// their own after it: variation selectors, the zero width joiner, skin tones.
bool JoinsPrevious(char32_t c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// Why a field did not convert, as the summary says it.
struct Problem {
  LeftOut reason = LeftOut::kNotText;
  std::string detail;  // UTF-8
};

std::string Hex(unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

// One field from UTF-8 to Shift-JIS. With a substitute every character
// CP932 lacks (with what joins it) and every maximal run of bytes that are
// not UTF-8 becomes the substitute; without one the first of them is the
// problem.
bool FromUtf8(std::string_view raw, const std::optional<std::string>& substitute, std::string* out,
              std::string* scratch, Problem* problem, uint64_t* substituted) {
  // Each round tries all that is left. When that fails, the part before the trouble is converted
  // on its own, the substitute follows, and the next round starts after what the substitute stands
  // for. `scratch` is only a buffer lent by the caller, and its content means nothing between
  // calls.
  out->clear();
  size_t from = 0;
  while (true) {
    SjisConversionError why;
    const std::string_view rest = raw.substr(from);
    if (Utf8ToSjis(rest, scratch, &why)) {
      out->append(*scratch);
      return true;
    }
    if (!substitute) {
      if (why.ill_formed) {
        problem->reason = LeftOut::kNotText;
        problem->detail = tesora::Format(Msg::kDataDetailNotUtf8,
                                         {Hex(static_cast<unsigned char>(rest[why.offset]))});
      } else {
        problem->reason = LeftOut::kUnmappable;
        std::string c;
        AppendUtf8(why.code_point, &c);
        // Sixteen bytes are enough: the longest code point, "U+10FFFF ", takes nine and the NUL.
        // Shorter ones are padded to four digits.
        char u[16];
        std::snprintf(u, sizeof u, "U+%04X ", static_cast<unsigned>(why.code_point));
        problem->detail = u + c;
      }
      return false;
    }
    (void)Utf8ToSjis(rest.substr(0, why.offset), scratch);  // the part before converts
    out->append(*scratch);
    out->append(*substitute);
    ++*substituted;
    size_t i = why.offset;
    char32_t c;
    if (why.ill_formed) {
      // The bad byte and the continuation bytes after it.
      ++i;
      while (i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) ++i;
    } else {
      (void)NextUtf8(rest, &i, &c);
      // What joins it; a zero width joiner takes the character after it
      // too when that one has no CP932 form either (one picture, one
      // substitute).
      while (i < rest.size()) {
        // The look ahead uses j, so a character that does not join leaves i in front of it, to be
        // converted in the next round.
        size_t j = i;
        char32_t next;
        if (!NextUtf8(rest, &j, &next) || !JoinsPrevious(next)) break;
        i = j;
        size_t k = i;
        char32_t joined;
        // For man, joiner, woman, joiner, girl the first round fails at the man. The joiner is
        // passed, the woman has no CP932 form and is passed too, then the same happens with the
        // girl, and one substitute covers all five. An ASCII letter or a kanji after a joiner
        // stays, since it can be written as itself. The conversion here is only a test; its output
        // is thrown away.
        if (next == 0x200D && NextUtf8(rest, &k, &joined) && joined >= 0x80 &&
            !Utf8ToSjis(rest.substr(i, k - i), scratch)) {
          i = k;
        }
      }
    }
    // i counts from the start of `rest`, not of `raw`, so it is added to `from`. It is past the
    // offending character by now, which is what lets the loop end.
    from += i;
  }
}

// One field of a code page 932 source: its bytes, checked.
bool FromCp932(std::string_view raw, const std::optional<std::string>& substitute, std::string* out,
               Problem* problem, uint64_t* substituted) {
  out->clear();
  size_t from = 0;
  while (true) {
    size_t length = 0;
    // The offset returned counts from `from`, so the uses of `at` on `raw` below add `from` back.
    // `length` is how many bytes the bad piece has: for 0x85 0x40 it is 2 and both bytes are named
    // in the detail.
    const size_t at = FindNonSjis(raw.substr(from), &length);
    if (at == std::string_view::npos) {
      out->append(raw.substr(from));
      return true;
    }
    if (!substitute) {
      problem->reason = LeftOut::kNotText;
      std::string bytes = Hex(static_cast<unsigned char>(raw[from + at]));
      if (length == 2) {
        bytes += ' ';
        bytes += Hex(static_cast<unsigned char>(raw[from + at + 1]));
      }
      problem->detail = tesora::Format(Msg::kDataDetailNotSjis, {bytes});
      return false;
    }
    out->append(raw.substr(from, at));
    out->append(*substitute);
    ++*substituted;
    from += at + length;
  }
}

// One Importer serves all sources of a run, so that its buffers are reused from record to record.
// Take is the way in; within it Convert fills fields_, Join builds line_ from them, and
// PrefectureOf may read fields_ again, so these must run in that order.
class Importer {
 public:
  Importer(const ImportOptions& o, DataSetWriter* writer, ImportTally* tally)
      : o_(o), writer_(writer), tally_(tally) {}

  // One record of the source `s`, written or left out; a failure only when
  // the set cannot be written.
  Status Take(const SourceRecord& r, Encoding encoding, bool first, SourceTally* s) {
    if (r.empty) {
      ++s->empty;
      return Status::Ok();
    }
    const bool may_be_header =
        first && (o_.header == HeaderRule::kYes ||
                  (o_.header == HeaderRule::kAuto && s->format != Format::kLines));
    // With --header the record is dropped before conversion, so bad bytes or an unclosed quote in
    // a header are not reported.
    if (first && o_.header == HeaderRule::kYes) {
      s->header = true;
      return Status::Ok();
    }
    Problem problem;
    int code = 0;
    const bool converted = Convert(r, encoding, &problem) && Join(&problem);
    if (converted) code = PrefectureOf(r, encoding);
    // The code is still 0 when the record did not convert, so under the automatic rule an
    // unconvertible first record of a CSV or TSV source also counts as its header and is not
    // listed as left out.
    if (may_be_header && code == 0) {
      s->header = true;
      return Status::Ok();
    }
    if (converted && line_.empty()) {
      ++s->empty;
      return Status::Ok();
    }
    ++s->records;
    ++tally_->records;
    // The default comes in only after the header test. A header has code 0 as well, and with the
    // default filled in earlier it would be written as a line.
    if (converted && code == 0 && o_.default_pref != 0) {
      code = o_.default_pref;
      ++tally_->defaulted;
    }
    if (!converted || code == 0) {
      // Only a missing prefecture is set here; for a record that did not convert, Convert or Join
      // has already filled in the reason.
      if (converted) problem = {LeftOut::kNoPrefecture, {}};
      Note(problem, s->name, r.line);
      return Status::Ok();
    }
    ++s->written;
    ++tally_->written;
    // Codes run from 1 and the array from 0: prefecture 13 is counted at index 12. The counts rise
    // before Add is known to succeed, which does no harm because a failure ends the run without a
    // summary.
    ++tally_->per_prefecture[code - 1];
    return writer_->Add(code, line_);
  }

 private:
  bool ConvertOne(std::string_view raw, Encoding encoding, std::string* out, Problem* problem) {
    return encoding == Encoding::kCp932
               ? FromCp932(raw, o_.substitute, out, problem, &tally_->substituted)
               : FromUtf8(raw, o_.substitute, out, &scratch_, problem, &tally_->substituted);
  }

  // The fields written, in Shift-JIS, into fields_.
  bool Convert(const SourceRecord& r, Encoding encoding, Problem* problem) {
    if (r.unclosed_quote) {
      *problem = {LeftOut::kUnclosedQuote, {}};
      return false;
    }
    if (r.too_long) {
      *problem = {LeftOut::kTooLong,
                  tesora::Format(Msg::kDataDetailFieldTooLong, {CountDigits(kMaxFieldBytes)})};
      return false;
    }
    // fields_ keeps its strings from earlier records to save allocations, so only the first count_
    // of them belong to this record. Anything that reads fields_ must stop at count_, not at its
    // size.
    count_ = 0;
    auto take = [&](size_t index) {
      if (count_ == fields_.size()) fields_.emplace_back();
      return ConvertOne(r.fields[index], encoding, &fields_[count_++], problem);
    };
    if (o_.columns.empty()) {
      for (size_t i = 0; i < r.field_count; ++i) {
        if (!take(i)) return false;
      }
      return true;
    }
    // The order asked for is the order written, and a column may come twice. With 2,4,3 the record
    // 13, 山田, 港区, x gives 山田, x, 港区.
    for (int c : o_.columns) {
      // A column the record lacks is left out of its line.
      if (static_cast<size_t>(c) <= r.field_count && !take(static_cast<size_t>(c) - 1))
        return false;
    }
    return true;
  }

  bool Join(Problem* problem) {
    line_.clear();
    for (size_t i = 0; i < count_; ++i) {
      if (i > 0) line_ += o_.separator;
      line_ += fields_[i];
    }
    // A record of empty fields is an empty line, not a line of separators.
    bool all_empty = true;
    // With no fields at all, as when the record lacks each column asked for, all_empty stays true
    // as well, and Take counts the record as empty.
    for (size_t i = 0; i < count_ && all_empty; ++i) all_empty = fields_[i].empty();
    if (all_empty) line_.clear();
    // The length is in Shift-JIS bytes, separators included and line end not: 東京都 and 40000
    // letters make 6 + 40000 = 40006. A line of exactly kMaxLineBytes passes.
    if (line_.size() > kMaxLineBytes) {
      *problem = {LeftOut::kTooLong,
                  tesora::Format(Msg::kDataDetailLineBytes, {CountDigits(line_.size())})};
      return false;
    }
    return true;
  }

  // Without a prefecture column the search covers only the fields chosen for writing, so leaving
  // the address out of --columns also hides it from here. With one, the value comes from the
  // record itself and need not be among the columns written.
  int PrefectureOf(const SourceRecord& r, Encoding encoding) {
    if (o_.pref_column == 0) return PrefectureInFields(std::span(fields_.data(), count_));
    const size_t index = static_cast<size_t>(o_.pref_column) - 1;
    if (index >= r.field_count) return 0;
    // The value is converted without a substitute whatever the options say. A column that is also
    // written would otherwise have its replaced characters counted twice, and a value that does
    // not convert simply names no prefecture.
    Problem ignored;
    uint64_t none = 0;
    std::string value;
    const bool ok =
        encoding == Encoding::kCp932
            ? FromCp932(r.fields[index], std::nullopt, &value, &ignored, &none)
            : FromUtf8(r.fields[index], std::nullopt, &value, &scratch_, &ignored, &none);
    return ok ? PrefectureOfValue(value) : 0;
  }

  void Note(const Problem& problem, const std::string& source, uint64_t line) {
    // The reason is used as an index, so the enumerators of LeftOut must stay numbered from 0 and
    // kLeftOutReasons must grow with them. The count goes on after the examples are full, which
    // bounds the memory a bad source can take.
    ReasonTally& t = tally_->left_out[static_cast<int>(problem.reason)];
    ++t.count;
    if (t.first.size() < ReasonTally::kExamples) t.first.push_back({source, line, problem.detail});
  }

  // The options, the writer and the tally belong to the caller and must outlive the Importer.
  const ImportOptions& o_;
  DataSetWriter* writer_;
  ImportTally* tally_;
  std::vector<std::string> fields_;
  size_t count_ = 0;
  std::string line_;
  std::string scratch_;
};

// A source opened, with its name for the system and for the summary.
struct OpenSource {
  std::string name;  // as given
  std::unique_ptr<ReadableFile> file;
};

// Raising a flag is all that is done here, because a signal handler may not write to streams or
// remove folders. RunImport does both when it sees the flag.
void OnSignal(int) {
  RequestImportStop();
}

}  // namespace

uint64_t ImportTally::left_out_total() const {
  uint64_t n = 0;
  for (const ReasonTally& t : left_out) n += t.count;
  return n;
}

void RequestImportStop() {
  // Relaxed order is enough: the flag announces no other data that the reader would have to see.
  g_stop.store(true, std::memory_order_relaxed);
}

// Options are stored as they are met, so after a false return *o may be partly filled and should
// not be used. A later option overrides an earlier one of the same kind.
bool ParseImportArgs(const std::vector<std::string>& args, ImportOptions* o, bool* help,
                     std::string* error) {
  *help = false;
  std::vector<std::string> positional;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as names, not options, and so does whatever follows
    // "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Help ends the parsing at once, so missing sources are no error then. A mistake before it is
    // still reported first.
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return true;
    }
    if (arg == "--replace" || arg == "--quiet" || arg == "-q" || arg == "--header" ||
        arg == "--no-header") {
      if (arg == "--replace") o->replace = true;
      if (arg == "--quiet" || arg == "-q") o->quiet = true;
      if (arg == "--header") o->header = HeaderRule::kYes;
      if (arg == "--no-header") o->header = HeaderRule::kNo;
      continue;
    }
    std::string_view name = arg;
    std::string value;
    bool have_value = false;
    // Only the first '=' splits, so "--separator==" asks for "=". The view `name` points into
    // args, which does not change, and so stays valid when i moves on to the value.
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
      have_value = true;
    }
    static constexpr std::string_view kValued[] = {
        "--input-encoding", "--format",    "--columns",    "--pref-column",
        "--default-pref",   "--separator", "--substitute", "--encoding"};
    if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
      // The plain flags were handled above, so one can get here only with a value attached, as in
      // "--quiet=1".
      const bool flag =
          name == "--replace" || name == "--quiet" || name == "--header" || name == "--no-header";
      *error = flag ? tesora::Format(Msg::kOptionTakesNoValue, {name})
                    : tesora::Format(Msg::kUnknownOption, {arg});
      return false;
    }
    if (!have_value) {
      if (i + 1 == args.size()) {
        *error = tesora::Format(Msg::kOptionNeedsValue, {name});
        return false;
      }
      // The next argument is taken whatever it looks like, even when it starts with '-', so that a
      // separator such as "--" can be given.
      value = args[++i];
    }
    // What a value the option does not take is told, with the values it takes.
    std::optional<std::string> bad;
    if (name == "--input-encoding") {
      if (!ParseEncoding(value, &o->encoding))
        bad = tesora::Format(Msg::kDataBadInputEncoding, {value});
    } else if (name == "--encoding") {
      // The messages' encoding: the streams were set up from it
      // (MessageOutput); here it is checked.
      OutputEncoding encoding;
      if (!ParseOutputEncoding(value, &encoding)) bad = tesora::Format(Msg::kBadEncoding, {value});
    } else if (name == "--format") {
      if (!ParseFormat(value, &o->format)) bad = tesora::Format(Msg::kDataBadFormat, {value});
    } else if (name == "--columns") {
      // Cleared because ParseColumns appends: a second --columns replaces the first instead of
      // adding to it.
      o->columns.clear();
      if (!ParseColumns(value, &o->columns)) bad = tesora::Format(Msg::kDataBadColumns, {value});
    } else if (name == "--pref-column") {
      o->pref_column = PositiveNumber(value, static_cast<int>(kMaxFields));
      if (o->pref_column == 0) bad = tesora::Format(Msg::kDataBadPrefColumn, {value});
    } else if (name == "--default-pref") {
      std::string sjis;
      o->default_pref = Utf8ToSjis(value, &sjis) ? PrefectureOfValue(sjis) : 0;
      if (o->default_pref == 0) bad = tesora::Format(Msg::kDataBadDefaultPref, {value});
    } else {
      // Whatever is left of kValued ends here, and what is not --separator becomes the substitute.
      // A new option added to kValued needs a branch of its own above.
      std::string sjis;
      if (!LineText(value, &sjis)) {
        bad = tesora::Format(Msg::kDataBadLineText, {name, value});
      } else if (name == "--separator") {
        o->separator = sjis;
      } else {
        o->substitute = sjis;
      }
    }
    if (bad) {
      *error = *bad;
      return false;
    }
  }
  if (positional.size() < 2) {
    *error = tesora::Format(
        positional.empty() ? Msg::kDataImportNeedsSources : Msg::kDataImportNeedsDataSet,
        {kDataFolder});
    return false;
  }
  o->data_set = positional.back();
  positional.pop_back();
  o->sources = std::move(positional);
  return true;
}

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              Env* env) {
  ImportOptions o;
  bool help = false;
  std::string error;
  if (!ParseImportArgs(args, &o, &help, &error)) {
    WriteUsageError(err, "import", error, Msg::kDataImportUsage);
    return kImportNothing;
  }
  if (help) {
    Write(out, std::string(Text(Msg::kDataImportUsage)) +
                   tesora::Format(Msg::kDataImportHelp, {kDataFolder}));
    // The stream is tested after the write, so help that could not be printed does not end with
    // status 0.
    return out ? kImportAllWritten : kImportSomeLeftOut;
  }
  auto fail = [&](const std::string& text) {
    WriteFailure(err, text);
    return kImportNothing;
  };

  // The place of the set, for the system.
  std::string place;
  if (!SystemBytes(o.data_set, &place)) {
    return fail(tesora::Format(Msg::kDataNameNoSystemForm, {o.data_set}));
  }
  // Its last separators go once it is in the system's bytes, whose
  // lead-byte rule finds them: in the UTF-8 it was given, "あ\" (E3 81 82 5C)
  // reads on Windows as if 0x82 took the '\' for its second byte. The
  // messages name the set without them too.
  while (place.size() > 1 && EndsInSeparator(place)) place.pop_back();
  o.data_set = SystemText(place);
  const std::string folder(FolderPart(place));
  const std::string_view name = NamePart(place);
  // The set needs a name of its own, since the names of the kept set and of the folder built
  // during the import are derived from it.
  if (name.empty() || name == "." || name == "..") {
    return fail(tesora::Format(Msg::kDataNotADataSetName, {o.data_set, kDataFolder}));
  }
  FileInfo info;
  if (Status s = env->GetFileInfo(place, &info); !s.ok()) {
    return fail(tesora::Format(Msg::kDataCannotLookAt, {o.data_set, Why(s)}));
  }
  if (info.kind == FileKind::kFolder && !o.replace) {
    return fail(tesora::Format(Msg::kDataSetExists, {o.data_set, KeptName(o.data_set)}));
  }
  if (info.kind == FileKind::kLink) return fail(tesora::Format(Msg::kDataSetIsLink, {o.data_set}));
  if (info.kind != FileKind::kFolder && info.kind != FileKind::kMissing) {
    return fail(tesora::Format(Msg::kDataSetIsNoFolder, {o.data_set}));
  }
  // The kept set lies beside the new one, 2026.old for 2026. It is looked at now so that an
  // obstacle shows before the sources are read, not after.
  const std::string kept_place = folder + KeptName(name);
  FileInfo kept;
  if (Status s = env->GetFileInfo(kept_place, &kept); !s.ok()) {
    return fail(tesora::Format(Msg::kDataCannotLookAt, {KeptName(o.data_set), Why(s)}));
  }
  if (o.replace && kept.kind != FileKind::kFolder && kept.kind != FileKind::kMissing) {
    return fail(tesora::Format(Msg::kDataKeptIsNoFolder, {KeptName(o.data_set)}));
  }

  // Every source opens before anything is written.
  std::vector<OpenSource> sources;
  uint64_t total = 0;
  for (const std::string& given : o.sources) {
    std::string path;
    if (!SystemBytes(given, &path))
      return fail(tesora::Format(Msg::kDataNameNoSystemForm, {given}));
    OpenSource src{given, nullptr};
    if (Status s = env->OpenRead(path, &src.file); !s.ok()) {
      return fail(tesora::Format(Msg::kDataCannotRead, {given, Why(s)}));
    }
    char head[2];
    size_t got = 0;
    // The view is cut to the bytes really read, so a source of one byte or none is judged
    // correctly. A failed read is passed over here.
    if (src.file->ReadAt(0, head, sizeof head, &got).ok() &&
        StartsAsUtf16(std::string_view(head, got))) {
      return fail(tesora::Format(Msg::kDataUtf16Source, {given}));
    }
    total += src.file->Size();
    sources.push_back(std::move(src));
  }

  // Folders earlier imports left behind (killed before they ended).
  std::vector<std::string> leftovers;
  // A folder that cannot be listed is no failure, because the names only feed the summary and
  // nothing is deleted. Listing before Start keeps this run's own folder out of them.
  if (std::vector<std::string> names; env->ListFolder(folder, &names).ok()) {
    for (const std::string& n : names) {
      if (n.starts_with(ImportFolderPrefix(name))) leftovers.push_back(n);
    }
  }

  // From before the folder is made: a stop from now on removes it.
  g_stop.store(false);
  auto old_int = std::signal(SIGINT, OnSignal);
  auto old_term = std::signal(SIGTERM, OnSignal);
  // Restores the caller's handlers on each way out of RunImport. Being declared before the writer,
  // it is destroyed after it, so the handlers still stand while the writer goes away.
  struct RestoreSignals {
    decltype(old_int) i, t;
    ~RestoreSignals() {
      std::signal(SIGINT, i);
      std::signal(SIGTERM, t);
    }
  } restore{old_int, old_term};

  std::unique_ptr<DataSetWriter> writer;
  if (Status s = DataSetWriter::Start(env, place, &writer); !s.ok()) {
    return fail(tesora::Format(Msg::kDataCannotBuild, {o.data_set, Why(s)}));
  }

  ImportTally tally;
  Importer importer(o, writer.get(), &tally);
  Progress progress(err, total, !o.quiet && StandardErrorIsTerminal());
  uint64_t done_before = 0;
  for (OpenSource& src : sources) {
    SourceReader reader(src.file.get(), o.format, o.encoding, src.name);
    SourceTally st;
    st.name = src.name;
    SourceRecord r;
    bool end = false;
    bool first = true;
    uint64_t count = 0;
    while (true) {
      if (Status s = reader.Next(&r, &end); !s.ok()) {
        writer->Abandon();
        progress.Clear();
        return fail(tesora::Format(Msg::kDataCannotRead, {src.name, Why(s)}));
      }
      if (end) break;
      // Set before Take, which reads it to decide whether the first record may be a header.
      st.format = reader.format();
      // Empty records do not use up `first`, so a header after blank lines is still recognized.
      if (Status s = importer.Take(r, reader.encoding(), first && !r.empty, &st); !s.ok()) {
        writer->Abandon();
        progress.Clear();
        return fail(tesora::Format(Msg::kDataCannotBuild, {o.data_set, Why(s)}));
      }
      if (!r.empty) first = false;
      // True at records 1024, 2048 and so on, empty ones included, which keeps polling and drawing
      // cheap. The count starts again with each source.
      if ((++count & 1023) == 0) {
        if (g_stop.load(std::memory_order_relaxed)) {
          writer->Abandon();
          progress.Clear();
          WriteFailure(err, tesora::Format(Msg::kDataStopped, {o.data_set}));
          return 128 + SIGINT;
        }
        progress.Update(done_before + reader.consumed());
      }
    }
    // Repeated after the loop for a source without records, which never reached the assignment
    // inside it.
    st.format = reader.format();
    st.encoding = reader.encoding();
    st.bom = reader.had_bom();
    done_before += src.file->Size();
    // Frees the file before the next source is read. The reader still points to it, so nothing may
    // be read through the reader after this, and Size had to be asked before.
    src.file.reset();
    tally.sources.push_back(std::move(st));
  }
  progress.Clear();
  // Catches a stop that came after the last poll, as in sources of fewer than 1024 records. The
  // flag is not read again, so a later signal no longer stops the import.
  if (g_stop.load()) {
    writer->Abandon();
    WriteFailure(err, tesora::Format(Msg::kDataStopped, {o.data_set}));
    return 128 + SIGINT;
  }

  // Without this an import of nothing but bad records would replace a good set with an empty one.
  if (tally.written == 0) {
    writer->Abandon();
    if (!o.quiet) Write(out, ImportSummary(o, tally, nullptr, leftovers));
    return fail(tesora::Format(Msg::kDataNothingToWrite, {o.data_set}));
  }
  Placement placed;
  // A failure has two meanings here, told apart by in_place: the set did not get its place and the
  // import failed, or it is there and only a warning is due, after which the summary and the usual
  // status follow.
  if (Status s = writer->Finish(o.replace, &placed); !s.ok()) {
    if (!placed.in_place) return fail(tesora::Format(Msg::kDataCannotPlace, {o.data_set, Why(s)}));
    // In place, but not yet certain to survive a power cut.
    WriteFailure(err, tesora::Format(Msg::kDataPlacedNotDurable, {o.data_set, Why(s)}));
  }
  const bool some_left_out = tally.left_out_total() > 0;
  if (!o.quiet) {
    Write(out, ImportSummary(o, tally, &placed, leftovers));
  } else if (some_left_out) {
    const uint64_t n = tally.left_out_total();
    WriteFailure(err, tesora::Format(CountText(Msg::kDataQuietLeftOut, n), {CountDigits(n)}));
  }
  return some_left_out ? kImportSomeLeftOut : kImportAllWritten;
}

}  // namespace tesora::data
