#include "cli/search_cli.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/messages.h"
#include "cli/program_text.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "search/hit_counts.h"
#include "search/prefectures.h"
#include "search/result_text.h"
#include "search/scan.h"
#include "tesora/config.h"
#include "window/main_form.h"
#include "window/search_command.h"
#include "window/settings_inputs.h"

namespace tesora {
namespace {

constexpr std::string_view kProgram = "tesora-search";

// More threads than this would only cost memory: the scan cannot keep them busy.
constexpr int kMaxThreads = 1024;

// What the command line asks for.
struct CliArgs {
  std::optional<std::string> data_folder;  // --data, trailing separators removed
  std::string data_text;                   // the last --data as given
  bool data_has_system_form = true;        // false: the last --data has no name for the system
  std::optional<std::string> settings;     // --from-settings
  bool prefs_given = false;                // --pref or --all seen
  Flags flags{};                           // from --pref and --all
  bool raw = false;
  bool count = false;  // --count: matching lines per prefecture, no limit
  int threads = 0;     // --threads; 0: one per core the process may use
  bool help = false;
  bool version = false;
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
      *error = item.empty() ? Format(Msg::kSearchEmptyPrefItem, {value})
                            : Format(Msg::kSearchNoSuchPrefecture, {item});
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
// Returns false with *error set on bad usage; --help and --version end
// parsing at once.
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
    if (arg == "--version") {
      cli->version = true;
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
        *error = Format(Msg::kOptionTakesNoValue, {name});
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
      *error = Format(Msg::kUnknownOption, {arg});
      return false;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        *error = Format(Msg::kOptionNeedsValue, {name});
        return false;
      }
      value = args[++i];
    }
    if (name == "--encoding") {
      OutputEncoding encoding;
      if (!ParseOutputEncoding(*value, &encoding)) {
        *error = Format(Msg::kBadEncoding, {*value});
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
        *error = Format(Msg::kSearchBadThreads, {*value, std::to_string(kMaxThreads)});
        return false;
      }
      cli->threads = n;
      continue;
    }
    // Folder and file names go to the system in its own form (on Windows the
    // ANSI code page), with no character replaced by a look-alike.
    std::string name_bytes;
    const bool has_form = SystemBytes(*value, &name_bytes);
    if (name == "--from-settings") {
      if (!has_form) {
        *error = Format(Msg::kSearchNameNoSystemForm, {name, *value});
        return false;
      }
      if (name_bytes.empty()) {
        *error = Text(Msg::kSearchSettingsNeedsFile);
        return false;
      }
      cli->settings = std::move(name_bytes);
      continue;
    }
    // --data: the scan joins the folder and the file name with a separator of
    // its own, so separators at the end are dropped ("/" becomes the empty
    // folder, whose files are "/01.dat" ...). The last --data counts. A
    // folder without a name for the system cannot hold the data set, as the
    // window's own folder cannot: that is said where the data set is looked
    // for, after the refusals.
    if (value->empty()) {
      *error = Text(Msg::kSearchDataNeedsFolder);
      return false;
    }
    cli->data_text = *value;
    cli->data_has_system_form = has_form;
    while (EndsInSeparator(name_bytes)) name_bytes.pop_back();
    cli->data_folder = std::move(name_bytes);
  }
  if (cli->settings) {
    // The file gives the words and the ticks; more of either would leave it
    // unclear which counts.
    if (!cli->words.empty() || cli->prefs_given) {
      *error = Text(Msg::kSearchSettingsExclusive);
      return false;
    }
    return true;
  }
  if (cli->words.empty() || cli->words.size() > static_cast<size_t>(kWordCount)) {
    *error = cli->words.empty()
                 ? std::string(Text(Msg::kSearchNoWordGiven))
                 : Format(Msg::kSearchTooManyWords,
                          {std::to_string(cli->words.size()), std::to_string(kWordCount)});
    return false;
  }
  return true;
}

// Why the UTF-8 word number `number` has no Shift-JIS form: the first
// ill-formed byte or the first character CP932 lacks.
std::string WhyNoSjis(size_t number, std::string_view utf8, const SjisConversionError& why) {
  const std::string word = std::to_string(number);
  char detail[16];
  if (why.ill_formed) {
    std::snprintf(detail, sizeof detail, "%02X", static_cast<unsigned char>(utf8[why.offset]));
    return Format(Msg::kSearchWordNotUtf8, {word, detail, std::to_string(why.offset)});
  }
  std::snprintf(detail, sizeof detail, "U+%04X", static_cast<unsigned>(why.code_point));
  return Format(Msg::kSearchWordNotSjis, {word, utf8, detail});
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
  WriteAll(err, UsageError(kProgram, problem, Text(Msg::kSearchUsage)));
  return kCliExitUsage;
}

// A message to standard error, each line after the program's name, so that
// every line the program writes to standard error says where it comes from.
int Message(std::ostream& err, std::string_view text, int status) {
  WriteAll(err, ErrorLines(kProgram, text));
  return status;
}

// The result on standard output, in one write.
int Print(std::ostream& out, std::ostream& err, std::string_view text) {
  if (!WriteAll(out, text))
    return Message(err, Text(Msg::kSearchCannotWriteResult), kCliExitFailed);
  return kCliExitOk;
}

// A failed scan: the file, the reason and its number; for a data file, also
// the command that looks the data set over.
int ScanFailed(std::ostream& err, const Status& failure, const CliArgs& cli) {
  std::string text = StatusText(failure);
  if (failure.reason() != Reason::kOutOfMemory) {
    std::string check = "tesora-data check";
    if (cli.data_folder) {
      check += ' ';
      check += CommandArgument(cli.data_text);
    }
    text += '\n';
    text += Format(Msg::kSearchCheckDataSet, {check});
  }
  return Message(err, text, kCliExitFailed);
}

// Why the current folder cannot hold the window's data set (AppDirFor gave
// none).
int CurrentFolderUnusable(std::ostream& err, Env* env) {
  std::string folder;
  return Message(err, CurrentFolderUnusableText(env->CurrentFolder(&folder), "--data DIR"),
                 kCliExitFailed);
}

// The help's paragraph on text, for the platform the program runs on.
constexpr Msg kHelpText =
#ifdef _WIN32
    Msg::kSearchHelpTextWindows;
#else
    Msg::kSearchHelpTextPosix;
#endif

}  // namespace

std::string SearchCliHelp() {
  return std::string(Text(Msg::kSearchUsage)) +
         Format(Msg::kSearchHelp, {kDataFolder, Text(kHelpText)});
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
  if (cli.help || cli.version) {
    const std::string text = cli.help ? SearchCliHelp() : VersionText(kProgram);
    return WriteAll(out, text) ? kCliExitOk : kCliExitFailed;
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
    if (!in.load.ok()) Message(err, Format(Msg::kSearchSettingsPartly, {StatusText(in.load)}), 0);
    request.words = in.words;
    request.flags = in.flags;
  }
  for (size_t i = 0; i < cli.words.size(); ++i) {
    if (cli.raw) {
      // The bytes the system's command line holds (on Windows the ANSI one).
      if (!SystemBytes(cli.words[i], &request.words[i])) {
        return Message(err,
                       Format(Msg::kSearchRawWordNoForm, {std::to_string(i + 1), cli.words[i]}),
                       kCliExitUsage);
      }
    } else if (SjisConversionError why; !Utf8ToSjis(cli.words[i], &request.words[i], &why)) {
      return Message(err, WhyNoSjis(i + 1, cli.words[i], why), kCliExitUsage);
    }
  }

  // The refusals of the search button, in its order, each with what to do.
  switch (RefusalOf(request.words, request.flags)) {
    case SearchRefusal::kNoWords:
      return Message(err, Text(Msg::kSearchNoWords), kCliExitUsage);
    case SearchRefusal::kNoPrefecture:
      return Message(err, Text(Msg::kSearchNoPrefecture), kCliExitUsage);
    case SearchRefusal::kNone:
      break;
  }

  if (cli.data_folder) {
    if (!cli.data_has_system_form) {
      return Message(err, Format(Msg::kFolderNoSystemForm, {cli.data_text}), kCliExitFailed);
    }
    request.data_folder = *cli.data_folder;
  } else {
    // The window's data set: the data folder below the window's folder,
    // with the window's rules for that folder.
    const std::optional<std::string> app_dir = AppDirFor(env);
    if (!app_dir) return CurrentFolderUnusable(err, env);
    request.data_folder = *app_dir + kDataFolder;
  }

  TextFiles files(env);
  ScanOptions options;
  options.threads = cli.threads;
  if (cli.count) {
    request.limit = kNoLimit;
    HitCounts counted;
    RunScan(request, &files, options, &counted);
    if (counted.failed()) return ScanFailed(err, counted.failure(), cli);
    return Print(out, err, CountTable(request.flags, counted, cli.raw));
  }
  if (cli.raw) {
    // Byte for byte the window's result text.
    ResultText result;
    RunScan(request, &files, options, &result);
    if (result.failed()) return ScanFailed(err, result.failure(), cli);
    return Print(out, err, result.text());
  }
  Utf8Result result;
  RunScan(request, &files, options, &result);
  if (!result.failure().ok()) return ScanFailed(err, result.failure(), cli);
  return Print(out, err, result.text());
}

}  // namespace tesora
