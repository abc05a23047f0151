#include "cli/search_cli.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "search/hit_counts.h"
#include "search/prefectures.h"
#include "search/result_text.h"
#include "search/scan.h"
#include "tesora/config.h"
#include "window/search_command.h"
#include "window/settings_inputs.h"

namespace tesora {
namespace {

constexpr std::string_view kPrefix = "tesora-search: ";
constexpr std::string_view kUsage =
    "Usage: tesora-search [--data DIR] (--pref LIST | --all) [--raw] [--count]\n"
    "                     [--threads N] [--encoding ENC] [--] WORD...\n"
    "       tesora-search [--data DIR] [--raw] [--count] [--threads N]\n"
    "                     [--encoding ENC] --from-settings FILE\n";

// More threads than this would only cost memory: the scan cannot keep them busy.
constexpr int kMaxThreads = 1024;

// What the command line asks for.
struct CliArgs {
  std::optional<std::string> data_folder;  // --data, trailing separators removed
  std::optional<std::string> settings;     // --from-settings
  bool prefs_given = false;                // --pref or --all seen
  Flags flags{};                           // from --pref and --all
  bool raw = false;
  bool count = false;  // --count: matching lines per prefecture, no limit
  int threads = 0;     // --threads; 0: one per core the process may use
  bool help = false;
  std::optional<OutputEncoding> encoding;  // --encoding
  std::vector<std::string> words;          // as given: UTF-8, or Shift-JIS with --raw
};

// The code of one --pref item: a number 1..47 or a prefecture's name in UTF-8
// with or without its suffix. 0 when it is neither.
int PrefectureCode(std::string_view item) {
  int code = 0;
  const char* end = item.data() + item.size();
  auto [ptr, ec] = std::from_chars(item.data(), end, code);
  if (ec == std::errc() && ptr == end) {
    return code >= 1 && code <= kPrefectureCount ? code : 0;
  }
  return PrefectureCodeByName(item);
}

// Ticks the prefectures of one --pref value: items separated by commas, each
// with the blanks around it ignored. Sets *error for a bad item.
bool AddPrefectures(std::string_view value, Flags* flags, std::string* error) {
  std::string_view list = value;
  while (true) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    size_t first = item.find_first_not_of(' ');
    item = first == std::string_view::npos
               ? std::string_view()
               : item.substr(first, item.find_last_not_of(' ') - first + 1);
    int code = item.empty() ? 0 : PrefectureCode(item);
    if (code == 0) {
      *error = item.empty() ? "an empty item in --pref '" + std::string(value) + "'"
                            : "--pref: no prefecture '" + std::string(item) +
                                  "' (give a code 1 to 47 or a name such as 東京 or 東京都)";
      return false;
    }
    (*flags)[code - 1] = 1;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// Parses the arguments. Options may come before, between and after the words,
// up to a "--", after which every argument is a word; "-" alone is a word.
// A long option takes its value as the next argument or after '='.
// Returns false with *error set on bad usage; --help ends parsing at once.
bool ParseArgs(const std::vector<std::string>& args, CliArgs* cli, std::string* error) {
  bool words_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (words_only || arg.size() < 2 || arg[0] != '-') {
      cli->words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      words_only = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      cli->help = true;
      return true;
    }
    std::string_view name = arg;
    std::optional<std::string> value;
    if (size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    if (name == "--raw" || name == "--all" || name == "--count") {
      if (value) {
        *error = "option '" + std::string(name) + "' takes no value";
        return false;
      }
      if (name == "--raw") {
        cli->raw = true;
      } else if (name == "--count") {
        cli->count = true;
      } else {
        cli->flags[kNationwideFlag - 1] = 1;
        cli->prefs_given = true;
      }
      continue;
    }
    if (name != "--data" && name != "--pref" && name != "--from-settings" && name != "--threads" &&
        name != "--encoding") {
      *error = "unknown option '" + arg + "'";
      return false;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        *error = "option '" + std::string(name) + "' needs a value";
        return false;
      }
      value = args[++i];
    }
    if (name == "--encoding") {
      OutputEncoding encoding;
      if (!ParseOutputEncoding(*value, &encoding)) {
        *error =
            "--encoding: '" + *value + "' is not an encoding this program writes (utf-8 or cp932)";
        return false;
      }
      cli->encoding = encoding;
      continue;
    }
    if (name == "--pref") {
      if (!AddPrefectures(*value, &cli->flags, error)) return false;
      cli->prefs_given = true;
      continue;
    }
    if (name == "--threads") {
      int n = 0;
      const char* end = value->data() + value->size();
      auto [ptr, ec] = std::from_chars(value->data(), end, n);
      if (ec != std::errc() || ptr != end || n < 1 || n > kMaxThreads) {
        *error = "--threads: '" + *value + "' is not a number of threads from 1 to " +
                 std::to_string(kMaxThreads);
        return false;
      }
      cli->threads = n;
      continue;
    }
    // Folder and file names go to the system in its own form (on Windows the
    // ANSI code page), with no character replaced by a look-alike.
    std::string name_bytes;
    if (!SystemBytes(*value, &name_bytes)) {
      *error = std::string(name) + ": '" + *value +
               "' holds a character the system's code page cannot represent";
      return false;
    }
    *value = std::move(name_bytes);
    if (name == "--from-settings") {
      if (value->empty()) {
        *error = "option '--from-settings' needs a file";
        return false;
      }
      cli->settings = std::move(*value);
      continue;
    }
    // --data: the scan joins the folder and the file name with a separator of
    // its own, so separators at the end are dropped ("/" becomes the empty
    // folder, whose files are "/01.dat" ...). The last --data counts.
    if (value->empty()) {
      *error = "option '--data' needs a folder";
      return false;
    }
    while (Env::EndsInSeparator(*value)) value->pop_back();
    cli->data_folder = std::move(*value);
  }
  if (cli->settings) {
    // The file gives the words and the ticks; more of either would leave it
    // unclear which counts.
    if (!cli->words.empty() || cli->prefs_given) {
      *error =
          "--from-settings takes the words and prefectures from the file; give no words, "
          "--pref or --all with it";
      return false;
    }
    return true;
  }
  if (cli->words.empty() || cli->words.size() > static_cast<size_t>(kWordCount)) {
    *error = cli->words.empty()
                 ? "no word given (1 to 6 words, \"\" for an empty box)"
                 : "too many words: " + std::to_string(cli->words.size()) + " given, at most 6";
    return false;
  }
  return true;
}

// Why the UTF-8 word number `number` has no Shift-JIS form: the first
// ill-formed byte or the first character CP932 lacks.
std::string WhyNoSjis(size_t number, std::string_view utf8, const SjisConversionError& why) {
  std::string word = "word " + std::to_string(number);
  char detail[64];
  if (why.ill_formed) {
    std::snprintf(detail, sizeof detail, "byte 0x%02X at offset %zu",
                  static_cast<unsigned char>(utf8[why.offset]), why.offset);
    return word + " is not valid UTF-8 (" + detail + "); give Shift-JIS words with --raw";
  }
  std::snprintf(detail, sizeof detail, "U+%04X", static_cast<unsigned>(why.code_point));
  return word + " \"" + std::string(utf8) + "\" holds " + detail +
         ", which Shift-JIS (CP932) cannot represent";
}

// The result for a UTF-8 terminal, as a sink: each line converted from
// CP932 and ended by a LF, then an empty line and the summary line: the
// result text with CR LF made LF and converted. Converting line by line gives
// the same bytes as converting the whole text would: a LF is never the second
// byte of a character, so a line that ends in a lone first byte ends in
// U+FFFD either way.
class Utf8Result : public ScanSink {
 public:
  void OnLine(std::string_view line, int /*code*/) override {
    text_ += SjisToUtf8(line);
    text_ += '\n';
  }
  void OnEnd(const ScanEnd& end) override {
    text_ += '\n';
    text_ += SjisToUtf8(SummaryLine(end));
    text_ += '\n';
  }
  void OnFailure(const Status& failure) override {
    text_.clear();
    failure_ = failure;
  }
  const Status& failure() const { return failure_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  Status failure_;
};

// The table of --count: "NN<tab>NAME<tab>COUNT" for each prefecture read,
// then "total<tab>SUM". With --raw in Shift-JIS with CR LF line ends, as the
// result text is; else in UTF-8 with LF.
std::string CountTable(const Flags& flags, const HitCounts& counted, bool raw) {
  const std::string_view end = raw ? kCrLf : "\n";
  std::string table;
  for (int code = 1; code <= kPrefectureCount; ++code) {
    if (!ReadsPrefecture(flags, code)) continue;
    const std::string name = FullName(PrefectureByCode(code));
    table += CodeDigits(code);
    table += '\t';
    table += raw ? Sjis(name) : name;
    table += '\t';
    table += std::to_string(counted.counts()[code - 1]);
    table += end;
  }
  table += "total\t" + std::to_string(counted.total());
  table += end;
  return table;
}

bool WriteAll(std::ostream& out, std::string_view bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return static_cast<bool>(out);
}

int Usage(std::ostream& err, std::string_view problem) {
  std::string text(kPrefix);
  text += problem;
  text += '\n';
  text += kUsage;
  text += "Try 'tesora-search --help' for more information.\n";
  WriteAll(err, text);
  return kCliExitUsage;
}

// A message to standard error, in one line after the program's name; `text`
// is printed as it is. The refusals carry the name too, so that every line the
// program writes to standard error says where it comes from.
int Message(std::ostream& err, std::string_view text, int status) {
  std::string line(kPrefix);
  line += text;
  line += '\n';
  WriteAll(err, line);
  return status;
}

// The result on standard output, in one write.
int Print(std::ostream& out, std::ostream& err, std::string_view text) {
  if (!WriteAll(out, text)) {
    return Message(err, "cannot write the result to standard output", kCliExitFailed);
  }
  return kCliExitOk;
}

// The help's paragraph on text, for the platform the program runs on.
constexpr std::string_view kHelpText =
#ifdef _WIN32
    R"(Words and folder names are read as the command prompt shows them, in any
console code page; a word with a character that CP932 (Shift-JIS) cannot
represent is refused. In the console the result shows as it is. Written to a
file or a pipe (> out.txt, | more, | findstr) it is in the console's code page
(932, Shift-JIS, on a Japanese system), or in the one --encoding names, with
CR LF line ends; a character the encoding lacks is written as '?'. With --raw
the words are taken in the system's code page (932).
)";
#else
    R"(Without --raw the words are read as UTF-8 and converted to Shift-JIS (CP932);
a word with a character that CP932 cannot represent is refused. The result is
written in the locale's encoding (LC_CTYPE; UTF-8 in the C locale), or in the
one --encoding names, with LF line ends; a character the encoding lacks is
written as '?'.
)";
#endif

}  // namespace

std::string SearchCliHelp() {
  std::string text(kUsage);
  text += R"(
Searches the directory data set for the lines that contain every non-empty
WORD, in any order, as the search window does, and prints them in the order
read (prefectures in code order, each file front to back), then an empty line
and a summary line. At most 1000 lines are printed; the summary line then
says that the limit was reached.

Words:
  1 to 6 words, in the order of the window's six boxes. An empty argument ("")
  is an empty box and places no condition; at least one word must be
  non-empty. Words are matched as they are, blanks included, with no folding
  of case or width, and only at character boundaries. Put -- before a word
  that begins with '-'.

Options:
  --data DIR    the folder that holds 01.dat .. 47.dat
                (default: the folder ")";
  text += kDataFolder;
  text += R"(" below the current folder)
  --pref LIST   the prefectures to search: codes 1 to 47 or names (東京 or
                東京都), separated by commas; may be given more than once
  --all         search all 47 prefectures (no confirmation is asked)
  --from-settings FILE
                take the six words and the 48 ticks (47 prefectures and
                全国) from a settings file such as tesora.ini, exactly as the
                window restores them at start-up, instead of WORDs, --pref
                and --all; a file that stops early gives what was read before
                the stop (noted on standard error)
  --raw         take the words as Shift-JIS bytes exactly as given and print
                the result text unchanged: Shift-JIS with CR LF line ends,
                byte for byte what the window's result area holds; messages
                are then written in Shift-JIS too, unless --encoding is given
  --count       instead of the lines, count every matching line of the
                selected prefectures, without the limit of 1000: one line per
                prefecture in code order (code, name and count, separated by
                tabs), then "total" and the sum; the same words, files, order
                and failures as the search
  --threads N   search with N threads, 1 to 1024, at most one per core the
                program may run on (the default); the result does not depend
                on N
  --encoding ENC
                write text to a file or a pipe in ENC: utf-8, or cp932
                (Shift-JIS); the default is given below
  -h, --help    print this help and exit

)";
  text += kHelpText;
  text += R"(
Exit status:
  0  the search completed or reached the limit of 1000 lines
  1  a data file is missing or unreadable: nothing is printed on standard
     output, and standard error names the file, the reason and its number
  2  bad usage, a word that cannot be converted, no non-empty word
     ()";
  text += RefusalText(SearchRefusal::kNoWords);
  text += ") or no prefecture (";
  text += RefusalText(SearchRefusal::kNoPrefecture);
  text += ")\n";
  return text;
}

OutputSettings SearchCliOutput(const std::vector<std::string>& args) {
  CliArgs cli;
  std::string error;
  (void)ParseArgs(args, &cli, &error);
  OutputSettings settings;
  if (cli.raw) {
    settings.out = OutputText::kBytes;
    settings.err_encoding = OutputEncoding::kCp932;
  }
  if (cli.encoding) {
    settings.out_encoding = *cli.encoding;
    settings.err_encoding = *cli.encoding;
  }
  return settings;
}

int RunSearchCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 Env* env) {
  CliArgs cli;
  std::string error;
  if (!ParseArgs(args, &cli, &error)) return Usage(err, error);
  if (cli.help) {
    return WriteAll(out, SearchCliHelp()) ? kCliExitOk : kCliExitFailed;
  }

  // The words, converted before the refusals are checked: a word that cannot
  // be typed into the window is bad input, whatever else is wrong.
  ScanRequest request;
  request.flags = cli.flags;
  if (cli.settings) {
    // The words and ticks as the window would hold them after a start-up
    // that restored this file: a file that stops early gives what was read
    // before the stop. Start-up says nothing of the stop; here it is noted
    // on standard error, and the search goes on with what was read.
    WindowInputs in = InputsFromSettingsFile(env, *cli.settings);
    if (!in.load.ok()) {
      Message(err, "note: the settings file was read only in part: " + in.load.ToString(), 0);
    }
    request.words = in.words;
    request.flags = in.flags;
  }
  for (size_t i = 0; i < cli.words.size(); ++i) {
    if (cli.raw) {
      // The bytes the system's command line holds (on Windows the ANSI one).
      if (!SystemBytes(cli.words[i], &request.words[i])) {
        return Message(err,
                       "word " + std::to_string(i + 1) + " \"" + cli.words[i] +
                           "\" holds a character the system's code page cannot represent",
                       kCliExitUsage);
      }
    } else if (SjisConversionError why; !Utf8ToSjis(cli.words[i], &request.words[i], &why)) {
      return Message(err, WhyNoSjis(i + 1, cli.words[i], why), kCliExitUsage);
    }
  }

  // The refusals of the search button, in its order.
  if (const SearchRefusal refusal = RefusalOf(request.words, request.flags);
      refusal != SearchRefusal::kNone) {
    return Message(err, RefusalText(refusal), kCliExitUsage);
  }

  if (cli.data_folder) {
    request.data_folder = *cli.data_folder;
  } else {
    // The window's data set: the data folder below the current folder.
    std::string folder;
    if (Status s = env->CurrentFolder(&folder); !s.ok()) {
      return Message(err, s.ToString(), kCliExitFailed);
    }
    if (!Env::EndsInSeparator(folder)) folder += Env::kSeparator;
    request.data_folder = folder + kDataFolder;
  }

  TextFiles files(env);
  ScanOptions options;
  options.threads = cli.threads;
  if (cli.count) {
    request.limit = kNoLimit;
    HitCounts counted;
    RunScan(request, &files, options, &counted);
    if (counted.failed()) return Message(err, counted.failure().ToString(), kCliExitFailed);
    return Print(out, err, CountTable(request.flags, counted, cli.raw));
  }
  if (cli.raw) {
    // Byte for byte the window's result text.
    ResultText result;
    RunScan(request, &files, options, &result);
    if (result.failed()) return Message(err, result.failure().ToString(), kCliExitFailed);
    return Print(out, err, result.text());
  }
  Utf8Result result;
  RunScan(request, &files, options, &result);
  if (!result.failure().ok()) return Message(err, result.failure().ToString(), kCliExitFailed);
  return Print(out, err, result.text());
}

}  // namespace tesora
