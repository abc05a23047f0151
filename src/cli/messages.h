// The messages of the command-line programs, in English and in Japanese:
// one table for every program (tesora-search, tesora-mkdata, ...), compiled
// in, so that a program needs no file beside it on any platform and every
// entry can be checked to have both languages.
//
//   SetMessageLanguage(PreferredLanguage());       // once, in main
//   err << Format(Msg::kUnknownOption, {"--colour"});   // "unknown option '--colour'"
//   err << StatusText(failure);                     // "/d/2026/13.dat: not found (63)"
//
// The texts are UTF-8; the standard streams (platform/program.h) write them
// in the user's encoding. "{1}" .. "{9}" in a text stand for Format's
// arguments, in the same places in both languages. The Japanese texts use
// only characters code page 932 has, so that a Japanese console shows them
// whole.
//
// A program joins by adding its entries to Msg (in its own group) and to the
// table in messages.cc, in the same order: the table's test checks that
// every entry is there, in its place, with both texts.
//
// A text that counts something may have a second English form for a count
// of one ("{1} record" beside "{1} records"); Japanese has one form:
//   Format(CountText(Msg::kDataRecords, n), {CountDigits(n)});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/program.h"
#include "platform/status.h"

namespace tesora {

enum class Msg {
  // Shared by the programs.
  kTryHelp,             // {1} program
  kUnknownOption,       // {1} option
  kOptionNeedsValue,    // {1} option
  kOptionTakesNoValue,  // {1} option
  kBadEncoding,         // {1} value
  kStatusWithPath,      // {1} path, {2} reason, {3} number
  kStatusWithoutPath,   // {1} reason, {2} number
  kStatusDetail,        // {1} the failure, {2} the system's message
  kReasonOk,            // the reasons of platform/status.h, in their order there
  kReasonInvalidArgument,
  kReasonOverflow,
  kReasonOutOfMemory,
  kReasonLineTooLong,
  kReasonWrongMode,
  kReasonChannelInUse,
  kReasonPastEnd,
  kReasonBadName,
  kReasonChannelNotOpen,
  kReasonNotFound,
  kReasonAccessRefused,
  kReasonSystem,
  kFolderNoSystemForm,    // {1} folder
  kCurrentFolderTooLong,  // {1} folder, {2} most bytes, {3} what to give instead
  kCurrentFolderFailed,   // {1} the failure

  // tesora-search.
  kSearchUsage,
  kSearchHelp,  // {1} data folder, {2} the paragraph on text (one of the two below)
  kSearchHelpTextPosix,
  kSearchHelpTextWindows,
  kSearchEmptyPrefItem,     // {1} the --pref value
  kSearchNoSuchPrefecture,  // {1} item
  kSearchBadThreads,        // {1} value, {2} most
  kSearchNameNoSystemForm,  // {1} option, {2} value
  kSearchSettingsNeedsFile,
  kSearchDataNeedsFolder,
  kSearchSettingsExclusive,
  kSearchNoWordGiven,
  kSearchTooManyWords,    // {1} count, {2} most
  kSearchWordNotUtf8,     // {1} number, {2} byte (two hex digits), {3} offset
  kSearchWordNotSjis,     // {1} number, {2} word, {3} U+XXXX
  kSearchRawWordNoForm,   // {1} number, {2} word
  kSearchSettingsPartly,  // {1} the failure
  kSearchNoWords,         // the window's refusal, with what to do
  kSearchNoPrefecture,    // the window's refusal, with what to do
  kSearchCheckDataSet,    // {1} the command to run
  kSearchCannotWriteResult,

  // tesora-mkdata.
  kMkdataUsage,
  kMkdataHelp,
  kMkdataMoreThanOneOutdir,
  kMkdataNoOutdir,
  kMkdataBadSeed,      // {1} value
  kMkdataBadSize,      // {1} value
  kMkdataPlantForm,    // {1} value
  kMkdataPlantCount,   // {1} value
  kMkdataPlantNoSjis,  // {1} value
  kMkdataPlantEmpty,
  kMkdataPlantControl,
  kMkdataPlantTooMany,      // {1} most
  kMkdataPlantNoRoom,       // {1} lines wanted, {2} lines there are
  kMkdataCannotMakeFolder,  // {1} folder, {2} why
  kMkdataFileInTheWay,
  kMkdataCannotCreate,  // {1} file, {2} why
  kMkdataCannotWrite,   // {1} file, {2} why
  kMkdataDone,          // {1} bytes, {2} files, {3} folder, {4} seconds, {5} MB/s

  // tesora-data sample: the generator's texts, but for its usage.
  kDataSampleUsage,

  // tesora-data: the program, import and check.
  kDataUsage,
  kDataHelp,  // {1} data folder, {2} the paragraph on text (one of the two below)
  kDataHelpTextPosix,
  kDataHelpTextWindows,
  kDataUnknownCommand,    // {1} command
  kDataNameNoSystemForm,  // {1} name
  kDataBadInputEncoding,  // {1} value
  kDataBadFormat,         // {1} value
  kDataBadColumns,        // {1} value
  kDataBadPrefColumn,     // {1} value
  kDataBadDefaultPref,    // {1} value
  kDataBadLineText,       // {1} option, {2} value
  kDataProgress,          // {1} bar, {2} percent, {3} MB/s
  kDataRecords,           // {1} count (and a form for one)
  kDataSources,           // {1} count (and a form for one)
  kDataLines,             // {1} count (and a form for one)
  kDataCharacters,        // {1} count (and a form for one)
  kDataListSeparator,     // between the items of a list

  kDataImportUsage,
  kDataImportHelp,          // {1} data folder
  kDataImportNeedsSources,  // {1} data folder
  kDataImportNeedsDataSet,  // {1} data folder
  kDataNotADataSetName,     // {1} name, {2} data folder
  kDataCannotLookAt,        // {1} name, {2} why
  kDataSetExists,           // {1} name, {2} the name the old set is kept under
  kDataSetIsLink,           // {1} name
  kDataSetIsNoFolder,       // {1} name
  kDataKeptIsNoFolder,      // {1} name
  kDataCannotRead,          // {1} name, {2} why
  kDataUtf16Source,         // {1} name
  kDataCannotBuild,         // {1} name, {2} why
  kDataCannotPlace,         // {1} name, {2} why
  kDataPlacedNotDurable,    // {1} name, {2} why
  kDataStopped,             // {1} name
  kDataNothingToWrite,      // {1} name
  kDataQuietLeftOut,        // {1} count (and a form for one)
  kDataDetailNotUtf8,       // {1} byte
  kDataDetailNotSjis,       // {1} bytes
  kDataDetailFieldTooLong,  // {1} most bytes
  kDataDetailLineBytes,     // {1} bytes
  kDataSummaryRead,         // {1} records, {2} sources
  kDataEncodingUtf8Bom,
  kDataEncodingCp932,
  kDataFormatLines,
  kDataFormatNone,
  kDataSourceHeader,
  kDataSourceEmpty,            // {1} count (and a form for one)
  kDataSummaryWrote,           // {1} lines, {2} data set
  kDataSummaryWroteReplacing,  // {1} lines, {2} data set, {3} where the old set is kept
  kDataSummaryOlderRemoved,
  kDataSummaryLeftOut,  // {1} records
  kDataSummaryReason,   // {1} reason, {2} count
  kDataLeftOutNoPrefecture,
  kDataLeftOutUnmappable,
  kDataLeftOutNotText,
  kDataLeftOutTooLong,
  kDataLeftOutUnclosedQuote,
  kDataSummaryPrefHint,
  kDataSummaryDefaulted,     // {1} records, {2} prefecture
  kDataSummarySubstituted,   // {1} characters, {2} the substitute
  kDataSummaryLeftover,      // {1} folder
  kDataSummaryWindowFolder,  // {1} data folder

  kDataCheckUsage,
  kDataCheckHelp,  // {1} data folder
  kDataCheckOneFolder,
  kDataCheckNoFolder,    // {1} folder
  kDataCheckMakeIt,      // {1} command
  kDataCheckClean,       // {1} folder, {2} files searched cleanly
  kDataCheckFails,       // {1} folder, {2} clean, {3} failing
  kDataCheckWarns,       // {1} folder, {2} clean, {3} warning
  kDataCheckFailsWarns,  // {1} folder, {2} clean, {3} failing, {4} warning
  kDataSeverityOk,
  kDataSeverityWarns,
  kDataSeverityFails,
  kDataLineList,  // {1} line numbers (and a form for one)
  kDataFindingMissing,
  kDataFindingGone,  // {1} why
  kDataFindingNotRegular,
  kDataFindingUnreadable,  // {1} why
  kDataFindingReadFailed,  // {1} why
  kDataFindingLongLine,    // {1} count, {2} lines, {3} the longest's bytes (and a form for one)
  kDataFindingLfLineEnds,  // {1} count, {2} command (and a form for one)
  kDataFindingLoneLf,      // {1} count, {2} lines (and a form for one)
  kDataFindingNul,         // {1} count, {2} lines (and a form for one)
  kDataFindingEndMark,     // {1} count, {2} lines (and a form for one)
  kDataFindingNotSjis,     // {1} count, {2} lines, {3} first bytes (and a form for one)
  kDataFindingUtf8,        // {1} count, {2} lines, {3} command (and a form for one)
  kDataFindingUtf8Bom,
  kDataFindingUtf16Bom,
  kDataFindingLoneCr,     // {1} count (and a form for one)
  kDataFindingOtherCase,  // {1} name

  kCount  // the number of messages; not a message
};

struct MessageEntry {
  Msg id;
  std::string_view english;
  std::string_view japanese;
  std::string_view english_one = {};  // for a count of one, where English says it otherwise
};

// Every message, in the order of Msg.
std::span<const MessageEntry> MessageTable();

// The language of Text and Format; English until set.
void SetMessageLanguage(UserLanguage language);
UserLanguage MessageLanguage();

// The text of `id` in the message language, or in `language`.
std::string_view Text(Msg id);
std::string_view Text(Msg id, UserLanguage language);

// The text of `id` for a count of `count`: the English form for one where
// the entry has one.
std::string_view CountText(Msg id, uint64_t count);
std::string_view CountText(Msg id, uint64_t count, UserLanguage language);

// A count as the messages write it, with a comma every three digits:
// "1,234,567".
std::string CountDigits(uint64_t n);

// The text of `id` with "{1}" .. "{9}" replaced by args[0] .. args[8]; a
// brace that is not part of such a mark stays as it is.
std::string Format(Msg id, std::initializer_list<std::string_view> args = {});
std::string Format(std::string_view text, std::initializer_list<std::string_view> args);

// A failure as the programs report it: "PATH: REASON (NUMBER)", with the
// system's message for its error appended (Status::ToString's form), the
// reason in the message language and the path as text (SystemText).
std::string StatusText(const Status& status);

}  // namespace tesora
