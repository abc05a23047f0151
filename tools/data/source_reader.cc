#include "source_reader.h"

#include <algorithm>
#include <array>

#include "platform/utf.h"

namespace tesora::data {
namespace {

constexpr char kQuote = '"';
constexpr char kNul = '\0';
constexpr char kCr = '\r';
constexpr char kLf = '\n';

bool EndsWithIgnoringCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - ending.size(), [](char e, char n) {
    return e == (n >= 'A' && n <= 'Z' ? static_cast<char>(n - 'A' + 'a') : n);
  });
}

// The bytes that end a run of a field's plain bytes: in an unquoted field
// the delimiter, CR, LF and NUL; in a quoted one the quote, CR, LF and NUL.
struct RunEnds {
  std::array<bool, 256> plain{};
  std::array<bool, 256> quoted{};
};

RunEnds RunEndsFor(char delimiter) {
  RunEnds e;
  for (char c : {kCr, kLf, kNul}) {
    e.plain[static_cast<unsigned char>(c)] = true;
    e.quoted[static_cast<unsigned char>(c)] = true;
  }
  if (delimiter != 0) e.plain[static_cast<unsigned char>(delimiter)] = true;
  e.quoted[static_cast<unsigned char>(kQuote)] = true;
  return e;
}

}  // namespace

Format FormatFromName(std::string_view name) {
  if (EndsWithIgnoringCase(name, ".csv")) return Format::kCsv;
  if (EndsWithIgnoringCase(name, ".tsv") || EndsWithIgnoringCase(name, ".tab")) {
    return Format::kTsv;
  }
  return Format::kAuto;
}

Encoding EncodingOfSample(std::string_view sample, bool complete) {
  uint64_t utf8 = 0, other = 0;
  for (size_t i = 0; i < sample.size();) {
    if (static_cast<unsigned char>(sample[i]) < 0x80) {
      ++i;
      continue;
    }
    // A character cut off at the sample's end says nothing.
    if (!complete && sample.size() - i < 4) break;
    char32_t c;
    if (NextUtf8(sample, &i, &c)) {
      ++utf8;
    } else {
      ++other;
      ++i;
    }
  }
  if (utf8 == 0 && other == 0) return Encoding::kAuto;
  // Code page 932 text is nearly never valid UTF-8 for long: its lead bytes
  // 0x81..0x9F are UTF-8's continuation bytes. A few broken bytes in UTF-8
  // text are reported where they are; they do not make it Shift-JIS.
  return other == 0 || utf8 >= 16 * other ? Encoding::kUtf8 : Encoding::kCp932;
}

bool StartsAsUtf16(std::string_view first_bytes) {
  return first_bytes.starts_with("\xFF\xFE") || first_bytes.starts_with("\xFE\xFF");
}

SourceReader::SourceReader(ReadableFile* file, Format format, Encoding encoding, std::string name)
    : file_(file),
      format_(format),
      encoding_(encoding),
      decide_encoding_(encoding == Encoding::kAuto),
      name_(std::move(name)),
      buf_(new char[kBlockBytes]) {}

Status SourceReader::Fill(bool* have) {
  *have = pos_ < len_;
  const uint64_t file_size = file_->Size();
  if (*have || file_pos_ >= file_size) return Status::Ok();
  const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, file_size - file_pos_));
  size_t got = 0;
  if (Status s = file_->Read(buf_.get(), want, &got); !s.ok()) return s;
  len_ = got;
  pos_ = 0;
  file_pos_ = got == 0 ? file_size : file_pos_ + got;  // a file that shrank ends here
  // A 0x1A that is the file's last byte is an end mark.
  if (got > 0 && file_pos_ == file_size && buf_[got - 1] == '\x1A') --len_;
  if (decide_encoding_ && encoding_ == Encoding::kAuto) {
    encoding_ = EncodingOfSample(std::string_view(buf_.get(), len_), file_pos_ >= file_size);
  }
  *have = pos_ < len_;
  return Status::Ok();
}

Status SourceReader::Start() {
  started_ = true;
  bool have;
  if (Status s = Fill(&have); !s.ok()) return s;
  if (len_ >= 3 && std::string_view(buf_.get(), 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    pos_ = 3;
    encoding_ = Encoding::kUtf8;
  }
  if (format_ == Format::kAuto) format_ = FormatFromName(name_);
  if (format_ == Format::kAuto) {
    const std::string_view block(buf_.get() + pos_, len_ - pos_);
    const std::string_view first = block.substr(0, block.find_first_of("\r\n"));
    if (first.find('\t') != std::string_view::npos) {
      format_ = Format::kTsv;
    } else if (first.find(',') != std::string_view::npos && !EndsWithIgnoringCase(name_, ".txt")) {
      format_ = Format::kCsv;
    } else {
      format_ = Format::kLines;
    }
  }
  return Status::Ok();
}

Status SourceReader::Next(SourceRecord* record, bool* end) {
  *end = false;
  if (!started_) {
    if (Status s = Start(); !s.ok()) return s;
  }
  const bool quoting = format_ != Format::kLines;
  const char delimiter = format_ == Format::kCsv ? ',' : format_ == Format::kTsv ? '\t' : 0;
  static const RunEnds kCsvEnds = RunEndsFor(','), kTsvEnds = RunEndsFor('\t'),
                       kLineEnds = RunEndsFor(0);
  const RunEnds& ends = delimiter == ',' ? kCsvEnds : delimiter == '\t' ? kTsvEnds : kLineEnds;

  record->field_count = 0;
  record->empty = false;
  record->too_long = false;
  record->unclosed_quote = false;
  std::string* field = nullptr;
  auto new_field = [&] {
    if (record->field_count == kMaxFields) {
      record->too_long = true;
      field->clear();  // the last one takes the rest, and keeps nothing
      return;
    }
    if (record->field_count == record->fields.size()) record->fields.emplace_back();
    field = &record->fields[record->field_count++];
    field->clear();
  };
  auto append = [&](const char* p, size_t n) {
    if (field->size() + n > kMaxFieldBytes) {
      record->too_long = true;
      n = kMaxFieldBytes - std::min(field->size(), kMaxFieldBytes);
    }
    field->append(p, n);
  };

  // Takes the bytes up to the next one `stop` names into the field, then
  // that byte, which it returns; -1 when the block ends first or the next
  // byte is a NUL (both left to the loop).
  auto take_run = [&](const std::array<bool, 256>& stop) -> int {
    size_t run = pos_;
    while (run < len_ && !stop[static_cast<unsigned char>(buf_[run])]) ++run;
    append(buf_.get() + pos_, run - pos_);
    pos_ = run;
    if (pos_ == len_ || buf_[pos_] == kNul) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  };

  enum class State { kStart, kPlain, kQuoted, kAfterQuote };
  State state = State::kStart;
  bool any = false;        // a byte of this record was taken (a line end included)
  bool content = false;    // a byte other than NUL and the line end was taken
  bool quoted_cr = false;  // a CR inside quotes: a LF right after is the same break
  bool have;
  while (true) {
    if (Status s = Fill(&have); !s.ok()) return s;
    if (!have) break;
    const char c = buf_[pos_];
    if (pending_cr_) {
      pending_cr_ = false;
      if (c == kLf) {
        ++pos_;
        continue;
      }
    }
    if (!any) {
      any = true;
      record->line = line_;
      new_field();
    }
    if (c == kNul) {
      ++pos_;
      continue;
    }
    content = content || (c != kCr && c != kLf) || state == State::kQuoted;
    switch (state) {
      case State::kStart:
        if (quoting && c == kQuote) {
          state = State::kQuoted;
          ++pos_;
          continue;
        }
        state = State::kPlain;
        [[fallthrough]];
      case State::kPlain: {
        const int e = take_run(ends.plain);
        if (e < 0) continue;
        if (e == delimiter) {
          new_field();
          state = State::kStart;
          continue;
        }
        // A line end ends the record.
        ++line_;
        pending_cr_ = e == kCr;
        record->empty = !content;
        return Status::Ok();
      }
      case State::kQuoted: {
        const size_t from = pos_;
        const int e = take_run(ends.quoted);
        if (pos_ > from + (e >= 0 ? 1 : 0)) quoted_cr = false;  // bytes since the CR
        if (e < 0) continue;
        if (e == kQuote) {
          state = State::kAfterQuote;
          quoted_cr = false;
          continue;
        }
        // A line break inside the field: one blank for CR LF, LF or CR.
        if (e == kLf && quoted_cr) {
          quoted_cr = false;
          continue;
        }
        quoted_cr = e == kCr;
        ++line_;
        append(" ", 1);
        continue;
      }
      case State::kAfterQuote:
        if (c == kQuote) {
          append(&c, 1);
          ++pos_;
          state = State::kQuoted;
          continue;
        }
        state = State::kPlain;
        continue;
    }
  }
  // The end of the source.
  if (!any) {
    *end = true;
    return Status::Ok();
  }
  if (state == State::kQuoted) record->unclosed_quote = true;
  record->empty = !content;
  return Status::Ok();
}

}  // namespace tesora::data
