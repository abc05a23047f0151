// The standard streams' text output, shared by the POSIX and Windows
// implementations of program.h: UTF-8 text turned into the bytes of an
// output encoding, and a stream buffer that hands on whole characters only.
//
//   std::unique_ptr<TextEncoder> cp932 = Cp932Encoder("\r\n");
//   std::string bytes;
//   cp932->Encode("東京\n", &bytes);           // "\x93\x8c\x8b\x9e\r\n"
//   EncodingBuffer buffer(std::move(cp932), [](std::string_view b) { return Write(b); });
//   std::ostream stream(&buffer);
#pragma once

#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/program.h"

namespace tesora {

// Turns UTF-8 text into the bytes of one encoding: each LF as the line end
// it was made with, each character the encoding lacks and each byte that is
// not UTF-8 as the encoding's replacement.
//
// Threads: one thread at a time, which may be any thread.
class TextEncoder {
 public:
  TextEncoder() = default;
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;
  virtual ~TextEncoder() = default;
  // Appends the bytes of `utf8`, which ends at a character's end, to *out.
  virtual void Encode(std::string_view utf8, std::string* out) = 0;
};

// UTF-8 as it is; a byte that is not UTF-8 becomes U+FFFD.
std::unique_ptr<TextEncoder> Utf8Encoder(std::string_view line_end);
// Code page 932 (platform/sjis.h); a character it lacks becomes '?'.
std::unique_ptr<TextEncoder> Cp932Encoder(std::string_view line_end);
// The encoder `encoding` names, with the system's line end; kSystem is the
// platform's choice (SystemEncoder).
std::unique_ptr<TextEncoder> EncoderFor(OutputEncoding encoding);
// Defined by each platform: Windows the console's code page, POSIX the
// locale's encoding.
std::unique_ptr<TextEncoder> SystemEncoder();
#ifndef _WIN32
// POSIX: the encoder for a locale's encoding as nl_langinfo(CODESET) names
// it: UTF-8 for UTF-8, for the C locale's ASCII and for what ICU does not
// know; code page 932 for Shift-JIS; ICU's converter for any other.
std::unique_ptr<TextEncoder> CodesetEncoder(std::string_view codeset);
#endif

// The length of the longest start of `s` that does not end inside a
// character: a last character whose bytes may still be completed is left
// out. Bytes that can never be UTF-8 count as whole (they become
// replacements).
size_t WholeCharacters(std::string_view s);

// A stream buffer for UTF-8 text: what is written collects until a flush,
// which hands on every whole character (Put); a character cut by the flush
// waits for its remaining bytes. A derived class calls Finish from its
// destructor, which hands on the rest as it is.
class Utf8Buffer : public std::streambuf {
 protected:
  // Writes `utf8` (whole characters, or bytes that are not UTF-8). False
  // when the writing failed.
  virtual bool Put(std::string_view utf8) = 0;
  bool Finish();

  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::string pending_;
};

// Text in an encoding, handed to `write` (which returns false when it fails).
class EncodingBuffer : public Utf8Buffer {
 public:
  using Write = std::function<bool(std::string_view bytes)>;
  EncodingBuffer(std::unique_ptr<TextEncoder> encoder, Write write)
      : encoder_(std::move(encoder)), write_(std::move(write)) {}
  ~EncodingBuffer() override { Finish(); }

 protected:
  bool Put(std::string_view utf8) override;

 private:
  std::unique_ptr<TextEncoder> encoder_;
  Write write_;
  std::string bytes_;
};

}  // namespace tesora
