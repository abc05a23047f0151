#include "messages.h"

#include <algorithm>
#include <cstdio>

#include "platform/sjis.h"
#include "platform/utf.h"
#include "search/prefectures.h"
#include "tesora/config.h"

namespace tesora::data::msg {
namespace {

constexpr std::string_view kProgram = "tesora-data";

std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

}  // namespace

void Write(std::ostream& stream, std::string_view text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

std::string Shown(const std::string& system_bytes) {
#ifdef _WIN32
  return SjisToUtf8(system_bytes);  // the ANSI code page of a Japanese system
#else
  return system_bytes;
#endif
}

std::string Count(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// --- the program ----------------------------------------------------------

std::string MainUsage() {
  return "Usage: tesora-data import [options] SOURCE... DATASET\n"
         "       tesora-data check [--json] [DIR]\n"
         "       tesora-data sample [options] DIR\n";
}

std::string MainHelp() {
  std::string text = MainUsage();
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
  return Failure("unknown command " + Quoted(command)) + MainUsage() +
         "Try 'tesora-data --help' for more information.\n";
}

// --- common ---------------------------------------------------------------

std::string UnknownOption(std::string_view option) {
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

std::string Failure(std::string_view text) {
  return std::string(kProgram) + ": " + std::string(text) + "\n";
}

std::string Why(const Status& s) {
  return Status::Error(s.reason(), {}, s.os_errno()).ToString();
}

// --- sample ---------------------------------------------------------------

std::string SampleUsage(std::string_view program) {
  const std::string p(program);
  return "Usage: " + p + " [--seed N] [--size SIZE] [--plant WORD=COUNT]... [--cr] [--quiet]\n" +
         std::string(p.size() + 8, ' ') + "DIR\n";
}

std::string SampleHelp(std::string_view program) {
  return SampleUsage(program) + R"(
Writes a synthetic telephone-directory data set into DIR (created when
missing): the 47 files 01.dat .. 47.dat, one per prefecture in the order of
JIS X 0401 (01 Hokkaido .. 13 Tokyo .. 47 Okinawa). Every line is one entry
in Shift-JIS (CP932): a name, a full-width blank, an address with a real
city of the prefecture, and a telephone number; every file ends in the end
mark 0x1A. Existing files are replaced.

  --seed N            seed of the random choices (default 1); the same seed
                      and options always give byte-identical files
  --size SIZE         total size of the set (default 30M): bytes, or a number
                      with K, M, G or T (binary units, K = 1024); each file
                      gets a share in proportion to its prefecture's
                      population and ends at the first line end past it
  --plant WORD=COUNT  put WORD (UTF-8, written in Shift-JIS) on exactly COUNT
                      lines of the whole set, inserted into the name or the
                      address of lines spread over the files; repeatable, at
                      most one planted word per line. The count of lines
                      holding WORD is exact only when WORD does not occur in
                      generated text anyway (choose characters the generator
                      does not use). Each occurrence adds WORD's bytes to the
                      size; nothing else changes.
  --cr                end lines with CR alone instead of CR LF
  --quiet, -q         no progress and no summary
  --help, -h          this text

Progress (percent and MB/s, MB = 1,000,000 bytes) goes to standard error
when it is a terminal and SIZE is at least 256M. Files are made in parallel,
one thread per core; the output does not depend on the number of threads.

Exit status: 0 done, 1 a file or folder could not be written, 2 bad usage.
)";
}

std::string SampleUsageError(std::string_view program, std::string_view problem) {
  return SampleFailure(program, problem) + SampleUsage(program) + "Try '" + std::string(program) +
         " --help' for more.\n";
}

std::string SampleFailure(std::string_view program, std::string_view text) {
  return std::string(program.substr(0, program.find(' '))) + ": " + std::string(text) + "\n";
}

std::string SampleNeedsFolder() {
  return "DIR is missing";
}

std::string SampleMoreThanOneFolder() {
  return "more than one DIR";
}

std::string SampleBadSeed(std::string_view value) {
  return "bad seed: " + std::string(value);
}

std::string SampleBadSize(std::string_view value) {
  return "bad size: " + std::string(value);
}

std::string SampleCannotMakeFolder(std::string_view folder, std::string_view why) {
  return "cannot create the folder " + std::string(folder) + ": " +
         (why.empty() ? std::string("a file of that name is in the way") : std::string(why));
}

std::string SampleCannotWrite(std::string_view file, const Status& s) {
  return "cannot write " + std::string(file) + ": " + Why(s);
}

std::string SampleDone(std::string_view program, uint64_t bytes, size_t files,
                       std::string_view folder, double seconds) {
  char figures[128];
  std::snprintf(figures, sizeof figures, ", %.2f s, %.1f MB/s\n", seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
  return std::string(program.substr(0, program.find(' '))) + ": " + std::to_string(bytes) +
         " bytes in " + std::to_string(files) + " files in " + std::string(folder) + figures;
}

// --- progress -------------------------------------------------------------

std::string ProgressLine(double fraction, double megabytes_per_second) {
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(fraction * kWidth);
  char figures[64];
  std::snprintf(figures, sizeof figures, "] %3d%%  %7.1f MB/s", static_cast<int>(fraction * 100),
                megabytes_per_second);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kWidth - filled), '.') + figures;
}

}  // namespace tesora::data::msg
