// Env: everything Tesora asks of the operating system, behind one interface.
//
// The real implementation (Env::Default(), POSIX) talks to the system; the
// fake one (FakeEnv, testing/fake_env.h) keeps files in memory and can be told to
// fail any operation, so that tests can reach every failure path.
//
//   Env* env = Env::Default();
//   std::unique_ptr<ReadableFile> f;
//   Status s = env->OpenRead("/data/2026/13.dat", &f);
//   char buf[32768];
//   size_t got;
//   s = f->Read(buf, sizeof buf, &got);   // got == 0 at the end of the file
//
//   std::unique_ptr<FileMapping> m;       // or the bytes in memory, where the
//   if (f->Map(&m).ok()) {                // system can map files (else ReadAt)
//     ... m->data()[i] for i < m->size() ...
//     if (m->Faulted()) ... drop what was read and read with ReadAt or Read
//   }
//
// Paths are byte strings passed to the system unchanged (on Windows: in the
// ANSI code page, to the A functions). Failures come back as a Status with the
// path attached and the reasons of status.h: a missing file or folder is
// kNotFound, a permission, sharing or lock refusal is kAccessRefused, a name
// the system rejects is kBadName, anything else is kSystem, each with the
// errno that comes closest (on Windows the system's error mapped to one).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tesora {

// The bytes of a file as found at opening, mapped read-only into memory
// (ReadableFile::Map). Another program may still shrink or rewrite the file
// meanwhile: an access to a byte the file no longer holds does not end the
// program (as a plain mapping would, with a bus error) but reads as zero and
// sets Faulted(). Whoever reads through a mapping checks Faulted() after
// reading and, when it is set, drops what it got and reads the file again
// with ReadAt or Read, which report what happened. Several threads may read
// one mapping at once. Destroying the mapping unmaps it; the file may be
// closed before.
class FileMapping {
 public:
  // Bytes readable past size(), all zero: room for vector loads that run a
  // little past the end.
  static constexpr size_t kSlack = 4096;

  virtual ~FileMapping() = default;
  // Byte i of the file is data()[i] for i < size(); the kSlack bytes after
  // the last one read as zero.
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  // True once a read through the mapping met a byte the file could not give
  // (it shrank, or the system failed to read it): bytes read since the
  // mapping was made may then be zeros the file never held. Stays true.
  virtual bool Faulted() const = 0;
  // The bytes [offset, offset + n) are not needed for a while: the system
  // may drop the pages that hold them from the process's memory (they stay
  // in its file cache), bytes next to them on those pages included. Reading
  // any of them again afterwards is allowed and gives the file's bytes.
  virtual void Release(uint64_t offset, uint64_t n) = 0;

 protected:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// A file open for reading, read front to back.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Size in bytes, as found when the file was opened.
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes into buf from the current position and advances it.
  // *got == 0 means no byte is left. Fewer than n bytes is not an error.
  virtual Status Read(char* buf, size_t n, size_t* got) = 0;
  // Reads up to n bytes at `offset` into buf without using or moving the
  // position of Read, so that several threads may read one file at once and a
  // line reader may still start at the front afterwards. Fewer than n bytes
  // come back only at the end of the file or just before a failure; reading
  // on from there gives 0 bytes or the failure. A file that cannot read at an
  // offset fails with kSystem (ENOTSUP), which callers treat like any read
  // failure.
  virtual Status ReadAt(uint64_t /*offset*/, char* /*buf*/, size_t /*n*/, size_t* got) {
    *got = 0;
    return Status::Error(Reason::kSystem, {}, ENOTSUP);
  }
  // Maps the file's Size() bytes into memory (FileMapping). A file or a
  // system that cannot map fails with kSystem (ENOTSUP by default); ReadAt
  // then reads the same bytes. An empty file cannot be mapped.
  virtual Status Map(std::unique_ptr<FileMapping>* mapping) {
    mapping->reset();
    return Status::Error(Reason::kSystem, {}, ENOTSUP);
  }
};

// A file open for writing. Every Append goes to the system at once.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view bytes) = 0;
  // Forces what was appended to the storage device.
  virtual Status Sync() = 0;
  // Releases the file. Destroying an open file closes it too, ignoring errors.
  virtual Status Close() = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide real environment. Never deleted.
  static Env* Default();

  // Opens an existing file for reading. Other programs may read and write it
  // meanwhile; nothing is locked.
  virtual Status OpenRead(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;

  // Creates the file, or empties it when it exists; the folder must exist.
  // Other programs may read it while it is open but not write it: the POSIX
  // implementation takes an exclusive advisory lock, and an opening that finds
  // the lock held fails with kAccessRefused.
  virtual Status OpenWrite(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;

  // Fails with kAccessRefused when an existing file could not be opened for
  // writing (read-only file, locked, or no right to it); succeeds when the
  // file can be written or does not exist. Changes nothing.
  virtual Status CheckWritable(const std::string& path) = 0;

  // Replaces `to` with `from` in one step (rename on POSIX), and makes the
  // replacement durable as far as the system allows (the folder is synced).
  virtual Status Rename(const std::string& from, const std::string& to) = 0;

  // Removes a file.
  virtual Status Remove(const std::string& path) = 0;

  // The absolute path of the current folder, without a separator at its end
  // (except for a root: "/", "C:\").
  virtual Status CurrentFolder(std::string* folder) = 0;

  // The separator that joins a folder and a name in built paths: '/' on
  // POSIX, '\\' on Windows.
#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

  // True when `path` ends in the separator. On Windows a 0x5C byte may also be
  // the second byte of a two-byte character of the ANSI code page (0x95 0x5C
  // is 表 in code page 932), which is no separator.
  static bool EndsInSeparator(std::string_view path);
};

}  // namespace tesora
