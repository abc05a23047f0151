// Text files on numbered channels, and the line rules every reader uses.
//
// TextFiles owns channels 1 to 255 over an Env. A channel is free, open for
// reading or open for writing. Every operation returns a Status whose reason
// is one of the failure reasons of status.h.
//
//   TextFiles files(Env::Default());
//   Status s = files.Open(1, "/d/2026/13.dat", OpenMode::kRead);
//   bool end = false;
//   while (s.ok() && (s = files.AtEnd(1, &end)).ok() && !end) {
//     std::string line;
//     if (!(s = files.ReadLine(1, &line)).ok()) break;
//     ...
//   }
//   files.Close(1);   // closing a free channel does nothing
//
// Line rules (LineReader, below, is their one implementation):
//   - CR ends a line; a LF right after it is taken with it. A CR that is the
//     last byte of the file ends the line.
//   - A LF on its own is an ordinary byte of the line.
//   - NUL bytes are dropped; they do not count towards the length.
//   - A 0x1A that is the last byte of the file ends the line and is an end
//     mark: the end test is true in front of it. Elsewhere 0x1A is ordinary.
//   - A line holds at most kMaxLineBytes; one more byte is kLineTooLong.
//   - Reading when no byte is left is kPastEnd; the end test never is.
//
// Writing: every Write goes to the file at once. Closing a channel open for
// writing appends one 0x1A byte, so every file written here ends in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace tesora {

inline constexpr size_t kMaxLineBytes = 32767;  // the longest line
inline constexpr size_t kMaxNameBytes = 260;    // names this long or longer cannot be opened
inline constexpr size_t kBlockBytes = 32768;    // read block size
inline constexpr char kEndMark = 0x1A;
// The line end of every text the program writes: its files and the result
// text of a search.
inline constexpr std::string_view kCrLf = "\r\n";

// The first byte in [p, end) that is not NUL, or end: the line rules drop
// every NUL, so that readers pass over runs of them at memory speed.
const char* SkipNuls(const char* p, const char* end);

// Whether TextFiles::Open passes `name` on to the system: it is not empty, is
// shorter than kMaxNameBytes and holds no "?", "*" or NUL byte (a NUL would
// cut the name short at the system call). Open refuses any other name with
// kBadName before the system is asked.
bool NameReachesSystem(std::string_view name);

// Reads lines from one ReadableFile by the line rules above, through a
// 32768-byte block cache.
class LineReader {
 public:
  // `size` is the file's size as found at opening; bytes past it are never read.
  LineReader(ReadableFile* file, uint64_t size, std::string path);
  // Reads from `start` on, which must be the start of a line, with ReadAt,
  // and leaves the file's own position alone. It reads the blocks a reader
  // from the front would read from there on (at multiples of kBlockBytes),
  // so that it meets the same failures.
  LineReader(ReadableFile* file, uint64_t size, std::string path, uint64_t start);

  // True when no line is left: the position is at the size, or only a final
  // 0x1A is left. Fails only when the system cannot read the file.
  Status AtEnd(bool* end);

  // The next line, without its terminator.
  Status ReadLine(std::string* line);

 private:
  // Makes the byte at pos_ available in the block; false at the real end of
  // the file (the file may be shorter than `size` if it changed meanwhile).
  Status Fill(bool* have);
  bool Have() const { return pos_ >= block_start_ && pos_ < block_start_ + block_len_; }
  char ByteAt() const { return block_[pos_ - block_start_]; }

  ReadableFile* file_;
  uint64_t size_;
  std::string path_;
  uint64_t pos_ = 0;          // position of the next byte to read
  uint64_t block_start_ = 0;  // file offset of block_[0]
  size_t block_len_ = 0;
  uint64_t file_pos_ = 0;    // where the next block is read from
  bool at_offsets_ = false;  // with ReadAt rather than Read
  std::unique_ptr<char[]> block_;
};

enum class OpenMode {
  kRead,   // existing file, shared for reading and writing by others
  kWrite,  // created or emptied; others may read it only
};

// How a channel open for writing is closed.
enum class CloseMode {
  kPlain,    // append the end mark and release the file
  kDurable,  // append the end mark, force everything to the device, then release
};

class TextFiles {
 public:
  static constexpr int kFirstChannel = 1;
  static constexpr int kLastChannel = 255;

  explicit TextFiles(Env* env);
  // Closes every channel still open, as Close does (ignoring failures).
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // A name that fails NameReachesSystem gives kBadName.
  Status Open(int channel, const std::string& name, OpenMode mode);
  // What the file open on the channel is (ReadableFile::Info), for a
  // channel open for reading.
  Status Info(int channel, FileInfo* info);
  // Keeps the program's writers off the file open on the channel for
  // reading (ReadableFile::HoldAgainstWriters).
  Status HoldAgainstWriters(int channel);
  Status AtEnd(int channel, bool* end);
  Status ReadLine(int channel, std::string* line);
  Status Write(int channel, std::string_view bytes);
  // Does nothing on a free channel. Fails only when the end mark, the sync or
  // the release fails; the channel is free afterwards in every case.
  Status Close(int channel, CloseMode mode = CloseMode::kPlain);
  // Closes every open channel, ignoring failures.
  void CloseAll();

  bool IsOpen(int channel) const;
  Env* env() const { return env_; }

 private:
  struct Channel {
    OpenMode mode = OpenMode::kRead;
    std::string name;
    std::unique_ptr<ReadableFile> in;
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<WritableFile> out;
  };
  // The channel's slot, or a failure for a number outside 1..255.
  Status Slot(int channel, std::unique_ptr<Channel>** slot);
  // The open channel, which must be open in `mode`: kChannelNotOpen or
  // kWrongMode otherwise.
  Status OpenChannel(int channel, OpenMode mode, Channel** ch);

  Env* env_;
  std::array<std::unique_ptr<Channel>, kLastChannel + 1> channels_;
};

}  // namespace tesora
