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
#pragma once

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
  kSearchTooManyWords,         // {1} count, {2} most
  kSearchWordNotUtf8,          // {1} number, {2} byte (two hex digits), {3} offset
  kSearchWordNotSjis,          // {1} number, {2} word, {3} U+XXXX
  kSearchRawWordNoForm,        // {1} number, {2} word
  kSearchSettingsPartly,       // {1} the failure
  kSearchNoWords,              // the window's refusal, with what to do
  kSearchNoPrefecture,         // the window's refusal, with what to do
  kSearchCheckDataSet,         // {1} the command to run
  kSearchFolderNoSystemForm,   // {1} folder
  kSearchFolderTooLong,        // {1} folder, {2} most bytes
  kSearchCurrentFolderFailed,  // {1} the failure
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

  kCount  // the number of messages; not a message
};

struct MessageEntry {
  Msg id;
  std::string_view english;
  std::string_view japanese;
};

// Every message, in the order of Msg.
std::span<const MessageEntry> MessageTable();

// The language of Text and Format; English until set.
void SetMessageLanguage(UserLanguage language);
UserLanguage MessageLanguage();

// The text of `id` in the message language.
std::string_view Text(Msg id);

// The text of `id` with "{1}" .. "{9}" replaced by args[0] .. args[8]; a
// brace that is not part of such a mark stays as it is.
std::string Format(Msg id, std::initializer_list<std::string_view> args = {});
std::string Format(std::string_view text, std::initializer_list<std::string_view> args);

// A failure as the programs report it: "PATH: REASON (NUMBER)", with the
// system's message for its error appended (Status::ToString's form), the
// reason in the message language and the path as text (SystemText).
std::string StatusText(const Status& status);

}  // namespace tesora
