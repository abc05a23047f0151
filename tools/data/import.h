// tesora-data import: directory exports (CSV, TSV or plain lines, in UTF-8
// or code page 932) made into a data set.
//
//   tesora-data import [options] SOURCE... DATASET
//   int status = RunImport({"--replace", "export.csv", "2026"}, out, err, Env::Default());
//
// Every record of the sources, in order, becomes one Shift-JIS line of the
// file of its prefecture (ImportRecord says how); the set is written by
// DataSetWriter and takes DATASET's place only when complete. The summary
// goes to `out`, refusals and failures to `err`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data_set_writer.h"
#include "platform/env.h"
#include "source_reader.h"

namespace tesora::data {

// Exit statuses of tesora-data import.
inline constexpr int kImportAllWritten = 0;   // every record was written
inline constexpr int kImportSomeLeftOut = 1;  // the set is written; some records were left out
inline constexpr int kImportNothing = 2;      // bad usage, an unreadable source, nothing to write

enum class HeaderRule {
  kAuto,  // the first record of a CSV or TSV source is a header when it names no prefecture
  kYes,   // the first record of every source is a header
  kNo,    // no record is a header
};

struct ImportOptions {
  std::vector<std::string> sources;  // as given (UTF-8)
  std::string data_set;              // as given, separators at its end removed
  bool replace = false;
  bool quiet = false;
  Format format = Format::kAuto;
  Encoding encoding = Encoding::kAuto;
  HeaderRule header = HeaderRule::kAuto;
  std::vector<int> columns;               // from 1, in output order; empty: every field
  int pref_column = 0;                    // from 1; 0: the prefecture from the address
  int default_pref = 0;                   // 1..47 for lines without one; 0: left out
  std::string separator = "\x81\x40";     // Shift-JIS; the full-width blank
  std::optional<std::string> substitute;  // Shift-JIS, for characters CP932 lacks
};

// Why a record was left out.
enum class LeftOut {
  kNoPrefecture,   // no prefecture in its fields, or in its --pref-column
  kUnmappable,     // a character code page 932 lacks
  kNotText,        // bytes that are not text in the source's encoding
  kTooLong,        // more than 32767 bytes as a line
  kUnclosedQuote,  // a quoted field that runs to the end of the source
};
inline constexpr int kLeftOutReasons = 5;

// A record left out, for the summary: where and what.
struct Example {
  std::string source;  // the source as given
  uint64_t line = 0;
  std::string detail;  // UTF-8: "U+1F600 😀", "byte 0xFF", "40000 bytes"
};

struct ReasonTally {
  uint64_t count = 0;
  std::vector<Example> first;  // the first kExamples
  static constexpr size_t kExamples = 5;
};

struct SourceTally {
  std::string name;
  Format format = Format::kAuto;
  Encoding encoding = Encoding::kAuto;
  bool bom = false;
  uint64_t records = 0;  // records read, empty lines and headers not counted
  uint64_t written = 0;
  bool header = false;  // its first record was taken for a header
  uint64_t empty = 0;   // empty lines and records of empty fields
};

struct ImportTally {
  std::vector<SourceTally> sources;
  std::array<ReasonTally, kLeftOutReasons> left_out;
  uint64_t records = 0;
  uint64_t written = 0;
  uint64_t defaulted = 0;    // filed under --default-pref
  uint64_t substituted = 0;  // characters replaced by --substitute
  std::array<uint64_t, kPrefectureCount> per_prefecture{};
  uint64_t left_out_total() const;
};

// Parses the arguments after "import". False with *error on bad usage;
// *help for --help.
bool ParseImportArgs(const std::vector<std::string>& args, ImportOptions* options, bool* help,
                     std::string* error);

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Env* env);

// Asks a running import to stop at the next record, leaving everything as
// it was (for a signal handler: it only sets a flag).
void RequestImportStop();

}  // namespace tesora::data
