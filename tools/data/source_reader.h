// Records of a directory export: a CSV, TSV or plain-text file in UTF-8 or
// code page 932, read front to back in blocks and never held whole.
//
//   SourceReader reader(file.get(), Format::kAuto, Encoding::kAuto, "a.csv");
//   SourceRecord r;
//   bool end = false;
//   while ((s = reader.Next(&r, &end)).ok() && !end) {
//     ... r.fields[0 .. r.field_count), in the source's encoding; r.line ...
//   }
//   reader.encoding();   // what the bytes are, once a byte above 0x7F was seen
//
// The structure is found on the bytes as they are: the bytes that end lines
// and fields, quotes and NUL are ASCII, and none of them is ever the second
// byte of a code page 932 character, so one parser serves both encodings.
//
// CSV (RFC 4180, leniently): fields separated by commas; a field that begins
// with a double quote runs to the matching quote, "" inside it being one
// quote, and may hold commas and line breaks; any line break inside it (CR
// LF, LF or CR) becomes one blank. A quote inside an unquoted field, or
// after the closing quote, is kept as a character. TSV: the same with a tab
// between fields (spreadsheets quote TSV fields as they quote CSV ones).
// Lines: every line is one field, quotes and all.
//
// CR LF, LF and CR alone end a record. NUL bytes are dropped; a 0x1A that
// is the last byte of the file is an end mark and dropped too. A UTF-8
// byte-order mark at the front is dropped and makes the source UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace tesora::data {

enum class Format { kAuto, kCsv, kTsv, kLines };
enum class Encoding { kAuto, kUtf8, kCp932 };

// A field keeps at most this many bytes; a longer one marks its record
// too_long (no line of the data set can hold it: converted text is never
// less than half as long as its source, once NULs are dropped).
inline constexpr size_t kMaxFieldBytes = 65536;
// A record keeps at most this many fields; more mark it too_long.
inline constexpr size_t kMaxFields = 16384;

struct SourceRecord {
  // fields[0 .. field_count): the bytes of each field in the source's
  // encoding, quotes undone. The vector is reused from record to record.
  std::vector<std::string> fields;
  size_t field_count = 0;
  uint64_t line = 0;            // the line of the source the record begins on, from 1
  bool empty = false;           // a line with no byte at all
  bool too_long = false;        // a field or the number of fields went past the limits
  bool unclosed_quote = false;  // a quoted field ran to the end of the source
};

// Format from the file name: ".csv" CSV, ".tsv" and ".tab" TSV (either
// case); kAuto for any other name.
Format FormatFromName(std::string_view name);

// What a sample of the source's bytes is: UTF-8 when it holds UTF-8
// characters and (nearly) no bytes that are not UTF-8; code page 932 when it
// holds bytes above 0x7F that are mostly not UTF-8; kAuto when it holds no
// byte above 0x7F. `complete` says that the sample ends where the source
// does (else a character cut off at its end is no evidence).
Encoding EncodingOfSample(std::string_view sample, bool complete);

// True when the source begins with a UTF-16 byte-order mark.
bool StartsAsUtf16(std::string_view first_bytes);

class SourceReader {
 public:
  // Reads `file` (whose Size() is the source's size) from its front. With
  // kAuto the format is taken from `name` (FormatFromName) or else from the
  // first line: a tab makes it TSV, a comma CSV unless `name` ends in
  // ".txt", anything else plain lines. With Encoding::kAuto the encoding is
  // decided by EncodingOfSample on the first block that holds a byte above
  // 0x7F (ASCII being the same in both).
  SourceReader(ReadableFile* file, Format format, Encoding encoding, std::string name);

  // The next record; *end is true when there is none left.
  Status Next(SourceRecord* record, bool* end);

  Format format() const { return format_; }
  // kAuto until a byte above 0x7F has been seen (with Encoding::kAuto).
  Encoding encoding() const { return encoding_; }
  bool had_bom() const { return bom_; }
  // The bytes of the file taken so far.
  uint64_t consumed() const { return file_pos_ - (len_ - pos_); }

 private:
  static constexpr size_t kBlockBytes = size_t{4} << 20;

  // Makes pos_ < len_ unless the source is at its end (*have false).
  Status Fill(bool* have);
  // Reads the first block and settles the format and the byte-order mark.
  Status Start();

  ReadableFile* file_;
  Format format_;
  Encoding encoding_;
  bool decide_encoding_;
  std::string name_;
  bool started_ = false;
  bool bom_ = false;
  uint64_t file_pos_ = 0;  // the bytes read from the file
  uint64_t line_ = 1;      // the line of buf_[pos_]
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0;
  size_t pos_ = 0;
  bool pending_cr_ = false;  // a CR ended the last record: a LF right after belongs to it
};

}  // namespace tesora::data
