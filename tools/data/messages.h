// Every text tesora-data's import and check print, in one place: usage and
// help, refusals, failures, summaries and reports. UTF-8, in English; the
// other files of the program say what to print only through these, so that
// the texts can move into the command-line programs' table (cli/messages.h),
// where the sample command's already are.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace tesora::data {

struct ImportOptions;
struct ImportTally;
struct DataSetCheck;
struct Placement;

namespace msg {

// Writes `text` and flushes.
void Write(std::ostream& stream, std::string_view text);
// "1,234,567".
std::string Count(uint64_t n);

// --- the program ----------------------------------------------------------
std::string MainUsage();
std::string MainHelp();
std::string UnknownCommand(std::string_view command);

// --- common to the commands ----------------------------------------------
std::string UnknownOption(std::string_view option);
std::string OptionNeedsValue(std::string_view option);
std::string OptionTakesNoValue(std::string_view option);
std::string BadOptionValue(std::string_view option, std::string_view value);
std::string NoSystemForm(std::string_view name);
// "tesora-data: " + text + "\n".
std::string Failure(std::string_view text);
// The reason of a failed operation, without its path: "not found (63)".
std::string Why(const Status& s);

// --- progress -------------------------------------------------------------
std::string ProgressLine(double fraction, double megabytes_per_second);

// --- import ---------------------------------------------------------------
std::string ImportHelp();
std::string ImportUsageError(std::string_view problem);
std::string ImportNeedsSources();
std::string ImportNeedsDataSet();
std::string NotADataSetName(std::string_view name);
std::string CannotUse(std::string_view name, const Status& s);
std::string DataSetExists(std::string_view name);
std::string DataSetIsNoFolder(std::string_view name, bool link);
std::string KeptIsNoFolder(std::string_view name);
std::string CannotRead(std::string_view name, const Status& s);
std::string Utf16Source(std::string_view name);
std::string CannotBuild(std::string_view name, const Status& s);
std::string CannotPlace(std::string_view name, const Status& s);
std::string Stopped(std::string_view name);
std::string NothingToWrite(std::string_view name);
std::string QuietLeftOut(uint64_t n);
// Details of a record left out.
std::string NotUtf8Byte(std::string_view hex);
std::string CodePoint(char32_t c, std::string_view utf8);
std::string NotSjisBytes(std::string_view hex);
std::string MoreThanBytes(uint64_t n);
std::string LineBytes(uint64_t n);
// What was read, written and left out. `placed` is null when nothing was
// written; `leftovers` are folders of imports that did not end.
std::string ImportSummary(const ImportOptions& o, const ImportTally& t, const Placement* placed,
                          const std::vector<std::string>& leftovers);

// --- check ----------------------------------------------------------------
std::string CheckHelp();
std::string CheckUsageError(std::string_view problem);
std::string CheckOneFolder();
std::string CheckReport(const DataSetCheck& check);
std::string CheckJson(const DataSetCheck& check);

}  // namespace msg
}  // namespace tesora::data
