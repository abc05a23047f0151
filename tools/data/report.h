// What tesora-data composes of the command-line programs' message table
// (cli/messages.h): the import's summary, the check's report and its JSON,
// the progress line, and the lines of its failures. The texts come from the
// table, in the message language; this file lays them out. The JSON is for
// scripts: its keys, kinds and texts are English whatever the language.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "platform/program.h"
#include "platform/status.h"

namespace tesora::data {

struct ImportOptions;
struct ImportTally;
struct DataSetCheck;
struct Finding;
struct Placement;

inline constexpr std::string_view kProgram = "tesora-data";

// Writes `text` and flushes.
void Write(std::ostream& stream, std::string_view text);
// `text` as a line of standard error: "tesora-data: TEXT".
void WriteFailure(std::ostream& err, std::string_view text);
// A usage error of `command` ("import"): the problem, the command's usage
// and where to read more.
void WriteUsageError(std::ostream& err, std::string_view command, std::string_view problem,
                     Msg usage);

// The reason of a failed operation, without its path, in the message
// language: "not found (63)".
std::string Why(const Status& s);

// "[#########.....................]  30%     12.5 MB/s".
std::string ProgressLine(double fraction, double megabytes_per_second);

// The summary of an import: what was read, written and left out. `placed`
// is null when nothing was written; `leftovers` are folders of imports that
// did not end.
std::string ImportSummary(const ImportOptions& o, const ImportTally& t, const Placement* placed,
                          const std::vector<std::string>& leftovers);

// The check's report, one line per file and one per finding; and the same
// as JSON.
std::string CheckReport(const DataSetCheck& check);
std::string CheckJson(const DataSetCheck& check);

// One finding as a sentence, naming the data set as the check's report
// does: in the message language, or for the JSON in English.
std::string FindingText(const Finding& f, const DataSetCheck& check, bool json);

}  // namespace tesora::data
