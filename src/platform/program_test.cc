// The text output of the standard streams (text_output.h) and the rest of
// program.h that needs no process of its own.
#include "platform/text_output.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tesora {
namespace {

std::string Encoded(TextEncoder* encoder, std::string_view utf8) {
  std::string bytes;
  encoder->Encode(utf8, &bytes);
  return bytes;
}

TEST(TextOutputTest, EncodersReplaceWhatTheyCannotWrite) {
  struct Case {
    const char* name;
    std::unique_ptr<TextEncoder> encoder;
    std::string_view text;
    std::string want;
  };
  Case cases[] = {
      {"utf-8", Utf8Encoder("\n"), "東京\n", "東京\n"},
      {"utf-8 CR LF", Utf8Encoder("\r\n"), "a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"utf-8 bad bytes", Utf8Encoder("\n"),
       "a\x93\x8c"
       "b\xE6\x9D",
       "a\uFFFD\uFFFDb\uFFFD\uFFFD"},
      {"cp932", Cp932Encoder("\r\n"), "東京 山田\n", "\x93\x8c\x8b\x9e \x8e\x52\x93\x63\r\n"},
      {"cp932 LF", Cp932Encoder("\n"), "a\nb\n", "a\nb\n"},
      {"cp932 lacks", Cp932Encoder("\r\n"), "Caf\u00e9\n\U0001F600x", "Caf?\r\n?x"},
      {"cp932 bad bytes", Cp932Encoder("\n"),
       "\xFF"
       "a\xE6",
       "?a?"},
      {"cp932 U+FFFD", Cp932Encoder("\n"), "\uFFFD", "?"},
      // The wave dash an input method types is the data's own ～.
      {"cp932 wave dash", Cp932Encoder("\n"), "\u301C", "\x81\x60"},
#ifndef _WIN32
      {"C locale", CodesetEncoder("ANSI_X3.4-1968"), "東京\n", "東京\n"},
      {"unknown codeset", CodesetEncoder("NO-SUCH-CODESET"), "東京\n", "東京\n"},
      {"Shift_JIS locale", CodesetEncoder("SHIFT_JIS"), "東京\n", "\x93\x8c\x8b\x9e\n"},
      {"EUC-JP locale", CodesetEncoder("EUC-JP"), "東京\u00e9\U0001F600\n",
       "\xC5\xEC\xB5\xFE\x8F\xAB\xB1?\n"},
      {"Latin-1 locale", CodesetEncoder("ISO-8859-1"), "Caf\u00e9 東京\n", "Caf\xE9 ??\n"},
#endif
  };
  for (Case& c : cases) EXPECT_EQ(Encoded(c.encoder.get(), c.text), c.want) << c.name;
}

TEST(TextOutputTest, WholeCharacters) {
  struct Case {
    std::string_view bytes;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"ab", 2},
      {"a\xE6\x9D\xB1", 4},  // 東 whole
      {"a\xE6\x9D", 1},      // 東 cut after two bytes
      {"a\xE6", 1},          // and after one
      {"a\xF0\x9F\x98", 1},  // 😀 cut after three bytes
      {"a\xC3", 1},          // é cut
      {"a\x9D\x9D\x9D", 4},  // continuation bytes only: never a character
      {"a\xC0", 2},          // never a first byte
      {"a\xFF", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeCharacters(c.bytes), c.want) << c.bytes.size();
}

// A character cut by a flush is written whole by the next one; what is left
// at the end is written too, as replacements.
TEST(TextOutputTest, EncodingBufferWritesWholeCharacters) {
  std::vector<std::string> writes;
  {
    EncodingBuffer buffer(Cp932Encoder("\r\n"), [&](std::string_view b) {
      writes.emplace_back(b);
      return true;
    });
    std::ostream out(&buffer);
    out << "a\xE6\x9D" << std::flush;
    out << "\xB1\n" << std::flush;
    out << "\xE4\xBA";  // the start of 京, never completed: a ? for each byte
  }
  const std::vector<std::string> want = {"a", "\x93\x8c\r\n", "??"};
  EXPECT_EQ(writes, want);
}

TEST(TextOutputTest, AFailedWriteFailsTheStream) {
  EncodingBuffer buffer(Utf8Encoder("\n"), [](std::string_view) { return false; });
  std::ostream out(&buffer);
  out << "text" << std::flush;
  EXPECT_FALSE(out);
}

TEST(TextOutputTest, EncodingNames) {
  struct Case {
    std::string_view name;
    bool ok;
    OutputEncoding want;
  };
  const Case cases[] = {
      {"utf-8", true, OutputEncoding::kUtf8},      {"UTF8", true, OutputEncoding::kUtf8},
      {"cp932", true, OutputEncoding::kCp932},     {"Shift_JIS", true, OutputEncoding::kCp932},
      {"sjis", true, OutputEncoding::kCp932},      {"", false, OutputEncoding::kSystem},
      {"latin-1", false, OutputEncoding::kSystem}, {"utf-16", false, OutputEncoding::kSystem},
  };
  for (const Case& c : cases) {
    OutputEncoding got = OutputEncoding::kSystem;
    EXPECT_EQ(ParseOutputEncoding(c.name, &got), c.ok) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(LanguageOfLocaleTest, ThePosixVariables) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* language;
    UserLanguage want;
  };
  constexpr auto kEn = UserLanguage::kEnglish;
  constexpr auto kJa = UserLanguage::kJapanese;
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, kEn},
      {nullptr, nullptr, "ja_JP.UTF-8", nullptr, kJa},
      {nullptr, nullptr, "ja", nullptr, kJa},
      {nullptr, nullptr, "ja_JP.eucJP", nullptr, kJa},
      {nullptr, nullptr, "C", nullptr, kEn},
      {nullptr, nullptr, "C.UTF-8", "ja", kEn},  // LANGUAGE does not count in the C locale
      {nullptr, nullptr, "en_US.UTF-8", nullptr, kEn},
      {nullptr, nullptr, "jam_JM", nullptr, kEn},
      {"C", nullptr, "ja_JP.UTF-8", nullptr, kEn},  // LC_ALL before LANG
      {"", "ja_JP.UTF-8", "C", nullptr, kJa},       // an empty LC_ALL is not set
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", nullptr, kEn},
      {nullptr, nullptr, "en_US.UTF-8", "ja:en", kJa},
      {nullptr, nullptr, "ja_JP.UTF-8", "en_US:ja", kEn},
      {"POSIX", nullptr, nullptr, "ja", kEn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageOfLocale(c.lc_all, c.lc_messages, c.lang, c.language), c.want)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
  }
}

}  // namespace
}  // namespace tesora
