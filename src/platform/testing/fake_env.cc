#include "platform/testing/fake_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tesora {

namespace {
const std::string kRoot(1, Env::kSeparator);

std::string Parent(const std::string& path) {
  size_t slash = path.rfind(Env::kSeparator);
  if (slash == std::string::npos) return "";
  if (slash == 0) return kRoot;
  return path.substr(0, slash);
}
}  // namespace

std::string FakePath(std::string_view slashed) {
  std::string path(slashed);
  for (char& c : path) {
    if (c == '/') c = Env::kSeparator;
  }
  return path;
}

// The bytes as the reader saw them at opening. A file whose reads fail from
// some byte on maps with zeros from there and is Faulted() from the start:
// whoever reads through it must fall back to reading, which meets the
// failure where reading meets it.
class FakeMapping : public FileMapping {
 public:
  FakeMapping(const std::string& bytes, uint64_t size, uint64_t fail_after)
      : bytes_(size + kSlack, 0), faulted_(fail_after < size) {
    std::memcpy(bytes_.data(), bytes.data(), std::min<uint64_t>(size, fail_after));
    data_ = bytes_.data();
    size_ = size;
  }
  bool Faulted() const override { return faulted_; }
  void Release(uint64_t, uint64_t) override {}

 private:
  std::vector<uint8_t> bytes_;
  bool faulted_;
};

class FakeEnv::Reader : public ReadableFile {
 public:
  Reader(std::shared_ptr<std::string> data, std::string path, uint64_t fail_after)
      : data_(std::move(data)),
        path_(std::move(path)),
        fail_after_(fail_after),
        size_(data_->size()) {}
  uint64_t Size() const override { return size_; }
  Status Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (pos_ >= fail_after_) return Status::Error(Reason::kSystem, path_, EIO);
    uint64_t end = std::min<uint64_t>({pos_ + n, data_->size(), fail_after_});
    if (end > pos_) {
      std::memcpy(buf, data_->data() + pos_, end - pos_);
      *got = static_cast<size_t>(end - pos_);
      pos_ = end;
    }
    return Status::Ok();
  }
  // The same failure as Read: bytes before `fail_after_` are delivered, a
  // read that starts at or after it fails.
  Status ReadAt(uint64_t offset, char* buf, size_t n, size_t* got) override {
    *got = 0;
    if (offset >= fail_after_) return Status::Error(Reason::kSystem, path_, EIO);
    uint64_t end = std::min<uint64_t>({offset + n, data_->size(), fail_after_});
    if (end > offset) {
      std::memcpy(buf, data_->data() + offset, end - offset);
      *got = static_cast<size_t>(end - offset);
    }
    return Status::Ok();
  }
  Status Map(std::unique_ptr<FileMapping>* mapping) override {
    mapping->reset();
    if (size_ == 0) return Status::Error(Reason::kSystem, path_, ENOTSUP);
    *mapping = std::make_unique<FakeMapping>(*data_, size_, fail_after_);
    return Status::Ok();
  }

 private:
  std::shared_ptr<std::string> data_;
  std::string path_;
  uint64_t fail_after_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

class FakeEnv::Writer : public WritableFile {
 public:
  Writer(FakeEnv* env, std::shared_ptr<std::string> data, std::string path)
      : env_(env), data_(std::move(data)), path_(std::move(path)) {}
  Status Append(std::string_view bytes) override {
    if (closed_) return Status::Error(Reason::kChannelNotOpen, path_);
    if (env_->writes_left_ == 0) return Status::Error(Reason::kSystem, path_, ENOSPC);
    if (env_->writes_left_ > 0) --env_->writes_left_;
    data_->append(bytes);
    ++env_->appends_;
    return Status::Ok();
  }
  Status Sync() override {
    if (env_->fail_sync_) return Status::Error(Reason::kSystem, path_, EIO);
    return Status::Ok();
  }
  Status Close() override {
    closed_ = true;
    if (env_->fail_close_) return Status::Error(Reason::kSystem, path_, EIO);
    return Status::Ok();
  }

 private:
  FakeEnv* env_;
  std::shared_ptr<std::string> data_;
  std::string path_;
  bool closed_ = false;
};

FakeEnv::FakeEnv() {
  folders_.insert(kRoot);
}

void FakeEnv::SetFile(const std::string& path, std::string contents) {
  files_[path] = std::make_shared<std::string>(std::move(contents));
}

bool FakeEnv::HasFile(const std::string& path) const {
  return files_.count(path) != 0;
}

std::string FakeEnv::FileContents(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? std::string() : *it->second;
}

std::set<std::string> FakeEnv::Files() const {
  std::set<std::string> out;
  for (const auto& [path, data] : files_) out.insert(path);
  return out;
}

void FakeEnv::AddFolder(const std::string& folder) {
  folders_.insert(folder);
}

void FakeEnv::SetReadOnly(const std::string& path) {
  read_only_.insert(path);
}

void FakeEnv::FailOpen(const std::string& path, Reason reason) {
  fail_open_[path] = reason;
}

void FakeEnv::FailReadAfter(const std::string& path, uint64_t bytes) {
  fail_read_after_[path] = bytes;
}

bool FakeEnv::FolderExists(const std::string& folder) const {
  if (folders_.count(folder)) return true;
  std::string prefix = folder == kRoot ? kRoot : folder + kRoot;
  for (const auto& [path, data] : files_) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

Status FakeEnv::OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  auto it = files_.find(path);
  if (it == files_.end()) return Status::Error(Reason::kNotFound, path);
  uint64_t fail_after = UINT64_MAX;
  if (auto f = fail_read_after_.find(path); f != fail_read_after_.end()) fail_after = f->second;
  // A reader sees the file as it was at opening.
  *file = std::make_unique<Reader>(std::make_shared<std::string>(*it->second), path, fail_after);
  ++opens_;
  return Status::Ok();
}

Status FakeEnv::OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) {
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  if (!FolderExists(Parent(path))) return Status::Error(Reason::kNotFound, path);
  if (read_only_.count(path)) return Status::Error(Reason::kAccessRefused, path, EACCES);
  auto data = std::make_shared<std::string>();
  files_[path] = data;
  *file = std::make_unique<Writer>(this, data, path);
  ++opens_;
  return Status::Ok();
}

Status FakeEnv::CheckWritable(const std::string& path) {
  if (auto it = fail_open_.find(path); it != fail_open_.end()) {
    return Status::Error(it->second, path);
  }
  if (files_.count(path) && read_only_.count(path)) {
    return Status::Error(Reason::kAccessRefused, path, EACCES);
  }
  return Status::Ok();
}

Status FakeEnv::Rename(const std::string& from, const std::string& to) {
  if (fail_rename_) return Status::Error(Reason::kSystem, to, EIO);
  auto it = files_.find(from);
  if (it == files_.end()) return Status::Error(Reason::kNotFound, from);
  files_[to] = it->second;
  files_.erase(it);
  read_only_.erase(to);
  return Status::Ok();
}

Status FakeEnv::Remove(const std::string& path) {
  if (files_.erase(path) == 0) return Status::Error(Reason::kNotFound, path);
  return Status::Ok();
}

Status FakeEnv::CurrentFolder(std::string* folder) {
  if (fail_cwd_) return Status::Error(Reason::kSystem, ".", ENOENT);
  *folder = cwd_;
  return Status::Ok();
}

}  // namespace tesora
