/*
 * Turns UTF-8 text into the bytes of an output encoding and buffers a stream's text so that
 * encoders receive whole characters. Written text collects in the buffer; a flush cuts it at the
 * last character boundary, and Put encodes that part and hands the bytes to the write function. A
 * cut character stays behind for the next flush or for Finish.
 */
#include "platform/text_output.h"

#include "platform/sjis.h"
#include "platform/utf.h"

namespace tesora {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// Appends `bytes` with each LF as `line_end`.
void AppendWithLineEnds(std::string_view bytes, std::string_view line_end, std::string* out) {
  if (line_end == "\n") {
    out->append(bytes);
    return;
  }
  // Looking at single bytes is enough: a code page 932 trail byte is 0x40 or higher, so 0x0A is
  // never half of a character.
  for (char c : bytes) {
    if (c == '\n') {
      out->append(line_end);
    } else {
      out->push_back(c);
    }
  }
}

class Utf8Output : public TextEncoder {
 public:
  explicit Utf8Output(std::string_view line_end) : line_end_(line_end) {}
  void Encode(std::string_view utf8, std::string* out) override {
    size_t i = 0;
    while (i < utf8.size()) {
      const size_t start = i;
      char32_t c;
      if (!NextUtf8(utf8, &i, &c)) {
        out->append(kReplacementUtf8);
        // NextUtf8 leaves i unchanged on failure, so this step keeps the loop moving: E3 81 61
        // gives two replacements, then "a".
        i = start + 1;
      } else if (c == '\n') {
        out->append(line_end_);
      } else {
        out->append(utf8.substr(start, i - start));
      }
    }
  }

 private:
  std::string line_end_;
};

class Cp932Output : public TextEncoder {
 public:
  explicit Cp932Output(std::string_view line_end) : line_end_(line_end) {}
  void Encode(std::string_view utf8, std::string* out) override {
    // Whole stretches at a time; at an obstacle one '?' for the character
    // (or the byte that is not UTF-8), then on after it.
    std::string part;
    while (!utf8.empty()) {
      SjisConversionError why;
      if (Utf8ToSjis(utf8, &part, &why)) {
        AppendWithLineEnds(part, line_end_, out);
        return;
      }
      (void)Utf8ToSjis(utf8.substr(0, why.offset), &part);
      AppendWithLineEnds(part, line_end_, out);
      out->push_back('?');
      size_t next = why.offset;
      char32_t c;
      // A character the code page lacks is passed over whole, so its three bytes, say, give one
      // '?'; an ill-formed byte costs just itself.
      if (why.ill_formed || !NextUtf8(utf8, &next, &c)) next = why.offset + 1;
      utf8.remove_prefix(next);
    }
  }

 private:
  std::string line_end_;
};

}  // namespace

std::unique_ptr<TextEncoder> Utf8Encoder(std::string_view line_end) {
  return std::make_unique<Utf8Output>(line_end);
}

std::unique_ptr<TextEncoder> Cp932Encoder(std::string_view line_end) {
  return std::make_unique<Cp932Output>(line_end);
}

std::unique_ptr<TextEncoder> EncoderFor(OutputEncoding encoding) {
  switch (encoding) {
    case OutputEncoding::kUtf8:
      return Utf8Encoder(SystemLineEnd());
    case OutputEncoding::kCp932:
      return Cp932Encoder(SystemLineEnd());
    case OutputEncoding::kSystem:
      break;
  }
  return SystemEncoder();
}

size_t WholeCharacters(std::string_view s) {
  // The last lead byte among the last three bytes, and whether the bytes
  // after it could still become its character.
  const size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(s[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // For "a" E3 81, back reaches 2 at E3, which needs 3 bytes, so the result is 1. Bytes that
    // cannot start a sequence need 0 and count as whole.
    const size_t need = b >= 0xF5 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    return need > back ? n - back : n;
  }
  return n;
}

// Bytes still pending after the sync can no longer be completed, so they go out as they are, even
// if the sync failed.
bool Utf8Buffer::Finish() {
  const bool ok = sync() == 0;
  if (pending_.empty()) return ok;
  const bool put = Put(pending_);
  pending_.clear();
  return ok && put;
}

Utf8Buffer::int_type Utf8Buffer::overflow(int_type c) {
  if (c != traits_type::eof()) pending_.push_back(static_cast<char>(c));
  return traits_type::not_eof(c);
}

std::streamsize Utf8Buffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  return n;
}

int Utf8Buffer::sync() {
  const size_t whole = WholeCharacters(pending_);
  if (whole == 0) return 0;
  const bool ok = Put(std::string_view(pending_).substr(0, whole));
  // Erased even when Put failed, so a later flush does not write the same text twice.
  pending_.erase(0, whole);
  return ok ? 0 : -1;
}

bool EncodingBuffer::Put(std::string_view utf8) {
  bytes_.clear();
  encoder_->Encode(utf8, &bytes_);
  return bytes_.empty() || write_(bytes_);
}

}  // namespace tesora
