// The Win32 Env on the real file system (under Wine in the tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/text_file.h"
#include "platform/utf.h"

namespace tesora {
namespace {

class Win32EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    for (int i = 0;; ++i) {
      dir_ = std::string(temp) + "tesora-env-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(i);
      if (CreateDirectoryA(dir_.c_str(), nullptr)) break;
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    char cwd[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
    cwd_ = cwd;
  }
  void TearDown() override {
    SetCurrentDirectoryA(cwd_.c_str());
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string dir_, cwd_;
  Env* env_ = Env::Default();
};

TEST_F(Win32EnvTest, WriteThenReadLines) {
  TextFiles files(env_);
  const std::string path = dir_ + "\\t.ini";
  ASSERT_TRUE(files.Open(1, path, OpenMode::kWrite).ok());
  ASSERT_TRUE(files.Write(1, "abc\r\n").ok());
  ASSERT_TRUE(files.Close(1, CloseMode::kDurable).ok());
  EXPECT_EQ(Slurp(path), "abc\r\n\x1a");

  ASSERT_TRUE(files.Open(1, path, OpenMode::kRead).ok());
  std::string line;
  bool end = false;
  ASSERT_TRUE(files.ReadLine(1, &line).ok());
  EXPECT_EQ(line, "abc");
  ASSERT_TRUE(files.AtEnd(1, &end).ok());
  EXPECT_TRUE(end);
}

TEST_F(Win32EnvTest, OpeningFailuresAndTheirNumbers) {
  TextFiles files(env_);
  const struct {
    std::string path;
    OpenMode mode;
    Reason reason;
  } kCases[] = {
      {dir_ + "\\47.dat", OpenMode::kRead, Reason::kNotFound},
      {dir_ + "\\no\\01.dat", OpenMode::kRead, Reason::kNotFound},
      {dir_ + "\\no\\x.ini", OpenMode::kWrite, Reason::kNotFound},
      {dir_, OpenMode::kRead, Reason::kAccessRefused},  // a folder
      {dir_ + "\\a<b.dat", OpenMode::kRead, Reason::kBadName},
      {dir_ + "\\a\"b.ini", OpenMode::kWrite, Reason::kBadName},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const Status s = files.Open(1, c.path, c.mode);
    EXPECT_EQ(s.reason(), c.reason) << s.ToString();
    EXPECT_EQ(s.path(), c.path);
  }
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(dir_, &w).reason(), Reason::kAccessRefused);
}

TEST_F(Win32EnvTest, WriterSharesOnlyReading) {
  const std::string path = dir_ + "\\locked.ini";
  std::unique_ptr<WritableFile> first;
  ASSERT_TRUE(env_->OpenWrite(path, &first).ok());
  ASSERT_TRUE(first->Append("data").ok());
  std::unique_ptr<WritableFile> second;
  EXPECT_EQ(env_->OpenWrite(path, &second).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
  std::unique_ptr<ReadableFile> reader;
  ASSERT_TRUE(env_->OpenRead(path, &reader).ok());
  EXPECT_EQ(Slurp(path), "data");  // the refused opening emptied nothing
  ASSERT_TRUE(first->Close().ok());
  EXPECT_TRUE(env_->CheckWritable(path).ok());
  // A reader shares writing, so the file can be written while it is read.
  EXPECT_TRUE(env_->OpenWrite(path, &second).ok());
}

TEST_F(Win32EnvTest, ReaderWithoutSharingRefusesOthers) {
  const std::string path = dir_ + "\\held.dat";
  Put(path, "abc\r\n");
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::unique_ptr<ReadableFile> r;
  EXPECT_EQ(env_->OpenRead(path, &r).reason(), Reason::kAccessRefused);
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(path, &w).reason(), Reason::kAccessRefused);
  CloseHandle(h);
  EXPECT_EQ(Slurp(path), "abc\r\n");
}

TEST_F(Win32EnvTest, ReadOnlyFileIsRefused) {
  const std::string path = dir_ + "\\ro.ini";
  Put(path, "keep");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(path, &w).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(path), "keep");
}

// A fresh file takes the old file's place and keeps its attributes; one
// with no old file takes the name as it is.
TEST_F(Win32EnvTest, FreshFileReplacesAndKeepsAttributes) {
  const std::string b = dir_ + "\\b";
  Put(b, "old");
  ASSERT_TRUE(SetFileAttributesA(b.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\b~", &w, &fresh).ok());
  ASSERT_TRUE(w->Append("new").ok());
  ASSERT_TRUE(w->Sync().ok());
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(env_->Replace(fresh, b, nullptr, {}).ok());
  EXPECT_EQ(Slurp(b), "new");
  EXPECT_EQ(GetFileAttributesA(b.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA(fresh.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(env_->Replace(fresh, b, nullptr, {}).reason(), Reason::kNotFound);

  const std::string c = dir_ + "\\c";
  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\c~", &w, &fresh).ok());
  ASSERT_TRUE(w->Close().ok());
  ASSERT_TRUE(env_->Replace(fresh, c, nullptr, {}).ok());
  EXPECT_EQ(Slurp(c), "");
  EXPECT_TRUE(env_->SyncFolder(dir_).ok());

  ASSERT_TRUE(env_->Remove(b).ok());
  EXPECT_EQ(env_->Remove(b).reason(), Reason::kNotFound);
}

// Fresh names are new every time and never an existing file; a fresh file
// is no leftover while it is written, and is one once it is closed.
TEST_F(Win32EnvTest, FreshFilesAndLeftovers) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    std::unique_ptr<WritableFile> w;
    std::string path;
    ASSERT_TRUE(env_->CreateFresh(dir_ + "\\t~", &w, &path).ok());
    ASSERT_EQ(path.size(), dir_.size() + 3 + Env::kFreshNameChars) << path;
    ASSERT_TRUE(w->Append(std::to_string(i)).ok());
    ASSERT_TRUE(w->Close().ok());
    EXPECT_EQ(Slurp(path), std::to_string(i));  // no file written twice
    names.push_back(path);
  }
  std::vector<std::string> listed;
  ASSERT_TRUE(env_->ListFolder(dir_, &listed).ok());
  EXPECT_EQ(listed.size(), names.size());

  std::unique_ptr<WritableFile> live;
  std::string live_path;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\t~", &live, &live_path).ok());
  EXPECT_EQ(env_->RemoveLeftover(live_path).reason(), Reason::kAccessRefused);
  ASSERT_TRUE(live->Close().ok());
  EXPECT_TRUE(env_->RemoveLeftover(live_path).ok());
  EXPECT_EQ(GetFileAttributesA(live_path.c_str()), INVALID_FILE_ATTRIBUTES);

  // A folder and a read-only file are no leftovers.
  const std::string folder = dir_ + "\\t~folder", ro = dir_ + "\\t~ro";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  Put(ro, "keep");
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(env_->RemoveLeftover(folder).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->RemoveLeftover(ro).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(ro), "keep");
}

// A file written where it is keeps its bytes until they are written over,
// stays the same file, and keeps other writers off while it is open.
TEST_F(Win32EnvTest, InPlaceFiles) {
  const std::string path = dir_ + "\\t.ini";
  Put(path, "0123456789");
  FileInfo before;
  ASSERT_TRUE(env_->GetFileInfo(path, &before).ok());
  std::unique_ptr<RewritableFile> r;
  ASSERT_TRUE(env_->OpenInPlace(path, false, {}, &r).ok());
  FileInfo info;
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_EQ(info.size, 10u);
  EXPECT_TRUE(SameFile(info, before));
  EXPECT_FALSE(info.access.known);
  char buf[4];
  size_t got = 0;
  ASSERT_TRUE(r->ReadAt(8, buf, sizeof buf, &got).ok());
  EXPECT_EQ(std::string(buf, got), "89");

  std::unique_ptr<RewritableFile> second;
  EXPECT_TRUE(FileHeldByAnotherWriter(env_->OpenInPlace(path, false, {}, &second)));
  EXPECT_TRUE(FileHeldByAnotherWriter(env_->CheckWritable(path)));
  std::unique_ptr<ReadableFile> reader;
  EXPECT_TRUE(env_->OpenRead(path, &reader).ok());  // readers may read meanwhile

  ASSERT_TRUE(r->WriteAt(0, "abc").ok());
  ASSERT_TRUE(r->WriteAt(8, "xyz").ok());
  EXPECT_EQ(Slurp(path), "abc34567xyz");
  ASSERT_TRUE(r->Truncate(3).ok());
  ASSERT_TRUE(r->Sync().ok());
  ASSERT_TRUE(r->Close().ok());
  EXPECT_EQ(Slurp(path), "abc");
  FileInfo after;
  ASSERT_TRUE(env_->GetFileInfo(path, &after).ok());
  EXPECT_TRUE(SameFile(after, before));

  EXPECT_EQ(env_->OpenInPlace(path, true, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->OpenInPlace(dir_ + "\\none", false, {}, &r).reason(), Reason::kNotFound);
  ASSERT_TRUE(env_->OpenInPlace(dir_ + "\\new", true, {}, &r).ok());
  ASSERT_TRUE(r->Close().ok());
  EXPECT_EQ(Slurp(dir_ + "\\new"), "");

  const std::string ro = dir_ + "\\ro.ini";
  Put(ro, "keep");
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(env_->OpenInPlace(ro, false, {}, &r).reason(), Reason::kAccessRefused);
}

// The save's own files are hidden (a leading '.' hides nothing here) while
// they are written, may be renamed while they are open, and lose the mark
// when they take a new name's place.
TEST_F(Win32EnvTest, FreshFilesAreHiddenUntilTheyTakeTheirPlace) {
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\.s~", &w, &fresh).ok());
  EXPECT_NE(GetFileAttributesA(fresh.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  Put(dir_ + "\\taken", "keep");
  EXPECT_FALSE(env_->Rename(fresh, dir_ + "\\taken").ok());
  EXPECT_EQ(Slurp(dir_ + "\\taken"), "keep");
  const std::string side = dir_ + "\\.s+side";
  ASSERT_TRUE(env_->Rename(fresh, side).ok());  // while it is open
  ASSERT_TRUE(w->Append("new").ok());
  // Held: no one takes it for a leftover.
  EXPECT_EQ(env_->RemoveLeftover(side).reason(), Reason::kAccessRefused);
  ASSERT_TRUE(w->Close().ok());
  EXPECT_EQ(Slurp(side), "new");

  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\.s~", &w, &fresh).ok());
  ASSERT_TRUE(w->Append("whole").ok());
  ASSERT_TRUE(w->Sync().ok());
  ASSERT_TRUE(env_->Replace(fresh, dir_ + "\\t.ini", std::move(w), {}).ok());
  EXPECT_EQ(Slurp(dir_ + "\\t.ini"), "whole");
  EXPECT_EQ(GetFileAttributesA((dir_ + "\\t.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  // A file with another name is no leftover.
  if (CreateHardLinkA((dir_ + "\\second").c_str(), side.c_str(), nullptr)) {
    EXPECT_EQ(env_->RemoveLeftover(side).reason(), Reason::kAccessRefused);
    EXPECT_EQ(Slurp(side), "new");
  }
}

// The checks and openings for writing open a symbolic link as itself and
// refuse it, where the system lets the test make one.
TEST_F(Win32EnvTest, WritingChecksFollowNoLink) {
  const std::string file = dir_ + "\\t.ini", link = dir_ + "\\link.ini";
  Put(file, "keep");
  if (!CreateSymbolicLinkA(link.c_str(), file.c_str(), 0)) {
    GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  }
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(link, &info).ok());
  if (info.kind != FileKind::kLink) {
    GTEST_SKIP() << "a symbolic link was made but is not there (Wine)";
  }
  EXPECT_EQ(env_->CheckWritable(link).reason(), Reason::kAccessRefused);
  std::unique_ptr<RewritableFile> r;
  EXPECT_EQ(env_->OpenInPlace(link, false, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(file), "keep");
}

TEST_F(Win32EnvTest, FileInfo) {
  const std::string f = dir_ + "\\f";
  Put(f, "x");
  FileInfo info;
  ASSERT_TRUE(env_->GetFileInfo(f, &info).ok());
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.hard_links, 1u);
  ASSERT_TRUE(env_->GetFileInfo(dir_, &info).ok());
  EXPECT_EQ(info.kind, FileKind::kFolder);
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "\\none", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);
  ASSERT_TRUE(env_->GetFileInfo(dir_ + "\\no\\none", &info).ok());
  EXPECT_EQ(info.kind, FileKind::kMissing);
  std::string target;
  EXPECT_EQ(env_->ReadLink(f, &target).reason(), Reason::kInvalidArgument);
}

TEST_F(Win32EnvTest, ReadAtFromManyThreadsLeavesReadAlone) {
  const std::string path = dir_ + "\\big.dat";
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  Put(path, bytes);
  std::unique_ptr<ReadableFile> f;
  ASSERT_TRUE(env_->OpenRead(path, &f).ok());
  ASSERT_EQ(f->Size(), bytes.size());
  char head[10];
  size_t got = 0;
  ASSERT_TRUE(f->Read(head, sizeof head, &got).ok());
  ASSERT_EQ(got, sizeof head);

  constexpr size_t kPiece = 100000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::string buf(kPiece, '\0');
      for (size_t off = static_cast<size_t>(t) * 4099; off < bytes.size(); off += 8 * kPiece) {
        size_t n = 0;
        if (!f->ReadAt(off, buf.data(), kPiece, &n).ok() ||
            n != std::min(kPiece, bytes.size() - off) || buf.compare(0, n, bytes, off, n) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Past the end: nothing, and no failure.
  ASSERT_TRUE(f->ReadAt(bytes.size() + 5, head, sizeof head, &got).ok());
  EXPECT_EQ(got, 0u);
  // Read goes on where it stopped.
  ASSERT_TRUE(f->Read(head, sizeof head, &got).ok());
  EXPECT_EQ(std::string(head, got), bytes.substr(10, 10));
}

TEST_F(Win32EnvTest, CurrentFolderAndItsSeparator) {
  // A Japanese name in the ANSI code page (Shift-JIS here), ending in 表,
  // whose second byte is 0x5C; and a folder named like the placeholder.
  const std::string kanji = Sjis("電話帳表");
  ASSERT_EQ(kanji.back(), '\\');
  for (const std::string& name : {std::string("plain"), kanji, std::string("dummy.dat")}) {
    SCOPED_TRACE(name);
    const std::string folder = dir_ + "\\" + name;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    std::string got;
    ASSERT_TRUE(env_->CurrentFolder(&got).ok());
    // GetTempPath may give a short or a long form; compare the ends.
    EXPECT_TRUE(got.ends_with("\\" + name)) << got;
    EXPECT_FALSE(Env::EndsInSeparator(got));
    EXPECT_TRUE(Env::EndsInSeparator(got + "\\"));
  }
  char drive_root[] = "C:\\";
  ASSERT_TRUE(SetCurrentDirectoryA(drive_root));
  std::string got;
  ASSERT_TRUE(env_->CurrentFolder(&got).ok());
  EXPECT_EQ(got, "C:\\");
  EXPECT_TRUE(Env::EndsInSeparator(got));
}

TEST_F(Win32EnvTest, CurrentFolderTooLongForThePathBuffer) {
  // 246 bytes with the separator is the longest folder: its name, the
  // placeholder and a zero byte fill the 256-byte buffer.
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  std::string folder = dir_;
  while (folder.size() + 1 < 246) {
    const size_t room = 246 - 1 - folder.size() - 1;  // "\" + name, then the final "\"
    const std::string name(std::min<size_t>(room, 100), 'd');
    if (name.empty()) break;
    folder += "\\" + name;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  }
  ASSERT_EQ(folder.size() + 1, 246u);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  std::string got;
  ASSERT_TRUE(env_->CurrentFolder(&got).ok());
  EXPECT_EQ(got, folder);

  const std::string longer = folder + "\\e";
  ASSERT_TRUE(CreateDirectoryA(longer.c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA(longer.c_str()));
  EXPECT_EQ(env_->CurrentFolder(&got).reason(), Reason::kBadName);
}

// A folder whose name the ANSI code page lacks has no ANSI name: the ANSI
// call would give a look-alike ("Cafe" for "Café"), another folder's name.
TEST_F(Win32EnvTest, CurrentFolderWithoutAnAnsiName) {
  for (const wchar_t* name : {L"Caf\u00e9", L"a\u200bb", L"\uD55C"}) {
    const std::wstring folder = std::wstring(dir_.begin(), dir_.end()) + L"\\" + name;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    std::string got;
    const Status s = env_->CurrentFolder(&got);
    EXPECT_EQ(s.reason(), Reason::kBadName) << got;
    EXPECT_EQ(s.os_errno(), EILSEQ);
    EXPECT_THAT(CurrentFolderText(),
                ::testing::EndsWith(Utf16ToUtf8(reinterpret_cast<const char16_t*>(name))));
  }
}

TEST(Win32ProgramTest, SystemBytesAreTheAnsiCodePageWithoutLookAlikes) {
  ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese code page";
  const struct {
    const char* utf8;
    bool ok;
    std::string bytes;
  } kCases[] = {
      {"abc", true, "abc"},
      {"", true, ""},
      {"東京\\2026", true, "\x93\x8c\x8b\x9e\\2026"},
      {"表", true, "\x95\x5c"},
      {"caf\xC3\xA9", false, ""},  // é: no form in code page 932
      {"a\xE2\x88\x95"
       "b",
       false, ""},  // U+2215 DIVISION SLASH, no '/' look-alike
      {"a\xE2\x80\x8B"
       "b",
       false, ""},          // U+200B ZERO WIDTH SPACE is not dropped
      {"\xFF", false, ""},  // not UTF-8
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    std::string bytes;
    EXPECT_EQ(SystemBytes(c.utf8, &bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

}  // namespace
}  // namespace tesora
