#include "platform/text_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tesora {

// Eight bytes at a time, four at once: no length limit ever ends a run of
// NULs, which a file of them is.
const char* SkipNuls(const char* p, const char* end) {
  while (end - p >= 32) {
    uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) break;
    p += sizeof w;
  }
  while (p < end && *p == '\0') ++p;
  return p;
}

LineReader::LineReader(ReadableFile* file, uint64_t size, std::string path)
    : file_(file), size_(size), path_(std::move(path)), block_(new char[kBlockBytes]) {}

LineReader::LineReader(ReadableFile* file, uint64_t size, std::string path, uint64_t start)
    : LineReader(file, size, std::move(path)) {
  pos_ = start;
  block_start_ = file_pos_ = start - start % kBlockBytes;
  at_offsets_ = true;
}

Status LineReader::Fill(bool* have) {
  if (Have()) {
    *have = true;
    return Status::Ok();
  }
  // Reading is strictly front to back, so the byte wanted is always the
  // first one after the current block.
  block_start_ = file_pos_;
  block_len_ = 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockBytes, size_ - file_pos_));
  while (block_len_ < want) {
    size_t got = 0;
    char* to = block_.get() + block_len_;
    Status s = at_offsets_ ? file_->ReadAt(file_pos_ + block_len_, to, want - block_len_, &got)
                           : file_->Read(to, want - block_len_, &got);
    if (!s.ok()) return s;
    if (got == 0) break;  // the file became shorter since it was opened
    block_len_ += got;
  }
  file_pos_ += block_len_;
  *have = Have();
  return Status::Ok();
}

Status LineReader::AtEnd(bool* end) {
  if (pos_ >= size_) {
    *end = true;
    return Status::Ok();
  }
  if (size_ - pos_ > 1) {
    *end = false;
    return Status::Ok();
  }
  // One byte is left: a final 0x1A is an end mark.
  bool have = false;
  Status s = Fill(&have);
  if (!s.ok()) return s;
  *end = !have || ByteAt() == kEndMark;
  return Status::Ok();
}

Status LineReader::ReadLine(std::string* line) {
  line->clear();
  if (pos_ >= size_) return Status::Error(Reason::kPastEnd, path_);
  const uint64_t last = size_ - 1;  // position of the file's last byte
  for (;;) {
    if (pos_ >= size_) return Status::Ok();  // no byte left: the line ends
    bool have = false;
    Status s = Fill(&have);
    if (!s.ok()) return s;
    if (!have) {  // the file shrank: treat what was read as all of it
      pos_ = size_;
      return Status::Ok();
    }
    // Ordinary bytes up to the next CR or NUL, stopping in front of the
    // file's last byte, which has rules of its own.
    const char* start = block_.get() + (pos_ - block_start_);
    uint64_t stop = std::min(block_start_ + block_len_, last);
    const char* end = block_.get() + (stop > pos_ ? stop - block_start_ : pos_ - block_start_);
    const char* p = start;
    while (p < end && *p != '\r' && *p != '\0') ++p;
    line->append(start, static_cast<size_t>(p - start));
    pos_ += static_cast<uint64_t>(p - start);
    if (line->size() > kMaxLineBytes) return Status::Error(Reason::kLineTooLong, path_);
    if (p < end) {
      if (*p == '\0') {  // dropped, with every NUL right after it
        pos_ += static_cast<uint64_t>(SkipNuls(p + 1, end) - p);
        continue;
      }
      ++pos_;  // take the CR
      // CR: a LF right after it belongs to the terminator.
      if (pos_ < size_) {
        s = Fill(&have);
        if (!s.ok()) return s;
        if (have && ByteAt() == '\n') ++pos_;
      }
      return Status::Ok();
    }
    if (pos_ == last && Have()) {
      char c = ByteAt();
      ++pos_;
      if (c == '\r' || c == kEndMark || c == '\0') return Status::Ok();
      line->push_back(c);
      if (line->size() > kMaxLineBytes) return Status::Error(Reason::kLineTooLong, path_);
      return Status::Ok();
    }
    // End of the block, or the last byte lies in the next one: go on.
  }
}

TextFiles::TextFiles(Env* env) : env_(env) {}

TextFiles::~TextFiles() {
  CloseAll();
}

bool NameReachesSystem(std::string_view name) {
  return !name.empty() && name.size() < kMaxNameBytes &&
         name.find_first_of(std::string_view("?*\0", 3)) == std::string_view::npos;
}

Status TextFiles::Slot(int channel, std::unique_ptr<Channel>** slot) {
  if (channel < kFirstChannel || channel > kLastChannel) {
    return Status::Error(Reason::kInvalidArgument);
  }
  *slot = &channels_[static_cast<size_t>(channel)];
  return Status::Ok();
}

bool TextFiles::IsOpen(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel &&
         channels_[static_cast<size_t>(channel)] != nullptr;
}

Status TextFiles::Open(int channel, const std::string& name, OpenMode mode) {
  std::unique_ptr<Channel>* slot = nullptr;
  Status s = Slot(channel, &slot);
  if (!s.ok()) return s;
  if (*slot) return Status::Error(Reason::kChannelInUse, name);
  if (!NameReachesSystem(name)) return Status::Error(Reason::kBadName, name);
  try {
    auto ch = std::make_unique<Channel>();
    ch->mode = mode;
    ch->name = name;
    if (mode == OpenMode::kRead) {
      s = env_->OpenRead(name, &ch->in);
      if (!s.ok()) return s;
      ch->reader = std::make_unique<LineReader>(ch->in.get(), ch->in->Size(), name);
    } else {
      s = env_->OpenWrite(name, &ch->out);
      if (!s.ok()) return s;
    }
    *slot = std::move(ch);
  } catch (const std::bad_alloc&) {
    return Status::Error(Reason::kOutOfMemory, name);
  }
  return Status::Ok();
}

Status TextFiles::OpenChannel(int channel, OpenMode mode, Channel** ch) {
  std::unique_ptr<Channel>* slot = nullptr;
  Status s = Slot(channel, &slot);
  if (!s.ok()) return s;
  if (!*slot) return Status::Error(Reason::kChannelNotOpen);
  if ((*slot)->mode != mode) return Status::Error(Reason::kWrongMode, (*slot)->name);
  *ch = slot->get();
  return Status::Ok();
}

Status TextFiles::Info(int channel, FileInfo* info) {
  Channel* ch = nullptr;
  Status s = OpenChannel(channel, OpenMode::kRead, &ch);
  return s.ok() ? ch->in->Info(info) : s;
}

Status TextFiles::HoldAgainstWriters(int channel) {
  Channel* ch = nullptr;
  Status s = OpenChannel(channel, OpenMode::kRead, &ch);
  return s.ok() ? ch->in->HoldAgainstWriters() : s;
}

Status TextFiles::AtEnd(int channel, bool* end) {
  Channel* ch = nullptr;
  Status s = OpenChannel(channel, OpenMode::kRead, &ch);
  return s.ok() ? ch->reader->AtEnd(end) : s;
}

Status TextFiles::ReadLine(int channel, std::string* line) {
  Channel* ch = nullptr;
  Status s = OpenChannel(channel, OpenMode::kRead, &ch);
  if (!s.ok()) return s;
  try {
    return ch->reader->ReadLine(line);
  } catch (const std::bad_alloc&) {
    return Status::Error(Reason::kOutOfMemory, ch->name);
  }
}

Status TextFiles::Write(int channel, std::string_view bytes) {
  Channel* ch = nullptr;
  Status s = OpenChannel(channel, OpenMode::kWrite, &ch);
  return s.ok() ? ch->out->Append(bytes) : s;
}

Status TextFiles::Close(int channel, CloseMode mode) {
  std::unique_ptr<Channel>* slot = nullptr;
  Status s = Slot(channel, &slot);
  if (!s.ok()) return s;
  if (!*slot) return Status::Ok();
  std::unique_ptr<Channel> ch = std::move(*slot);  // the channel is free from here on
  if (ch->mode == OpenMode::kWrite) {
    s = ch->out->Append(std::string_view(&kEndMark, 1));
    if (s.ok() && mode == CloseMode::kDurable) s = ch->out->Sync();
    Status c = ch->out->Close();
    if (s.ok()) s = c;
  }
  return s;
}

void TextFiles::CloseAll() {
  // What is still open here is left over by a failure or by the end of the
  // program: every writer of this program closes its file itself and looks
  // at the result. The channel is free after Close in any case.
  for (int c = kFirstChannel; c <= kLastChannel; ++c) (void)Close(c);
}

}  // namespace tesora
