// The Win32 Env on the real file system (under Wine in the tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/sjis.h"
#include "platform/testing/env_bed.h"
#include "platform/testing/temp_folder.h"
#include "platform/text_file.h"
#include "platform/utf.h"

namespace tesora {

namespace {

// The suite of env_test.cc on the real file system.
class Win32EnvBed : public EnvBed {
 public:
  Env* env() override { return Env::Default(); }
  const std::string& folder() const override { return dir_.path(); }
  void Put(const std::string& path, const std::string& bytes) override {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    EXPECT_TRUE(out.good()) << path;
  }
  std::string Slurp(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void MakeFolder(const std::string& path) override {
    EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
  }
  bool MakeHardLink(const std::string& existing, const std::string& name) override {
    return CreateHardLinkA(name.c_str(), existing.c_str(), nullptr);
  }
  // Where the system lets the test make one: Wine makes a link that is not
  // there as one afterwards.
  bool MakeSymlink(const std::string& target, const std::string& link) override {
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), 0)) return false;
    const DWORD a = GetFileAttributesA(link.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    DeleteFileA(link.c_str());
    return false;
  }

 private:
  TempFolder dir_;
};

}  // namespace

std::unique_ptr<EnvBed> RealEnvBed() {
  return std::make_unique<Win32EnvBed>();
}

namespace {

// What only the Win32 Env has: the names the system rejects, the sharing of
// openings, file attributes, and the forms of the current folder.
class Win32EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    // Counts up until a name is free. If the folder ending in "-0" is left from an earlier process
    // with the same id, "-1" is tried; any error other than an existing name stops the test.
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
    // Windows does not remove a folder that is a process's current one, and some tests move into
    // folders below dir_, so this has to come before the removal.
    SetCurrentDirectoryA(cwd_.c_str());
    std::error_code ec;
    // A file marked read-only resists deletion, so the attributes are reset first; otherwise the
    // folders of the read-only tests would stay behind.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(dir_, ec);
  }
  // Binary mode keeps CR LF and a 0x1A byte as they are on disk. A file that cannot be opened
  // gives an empty string too.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so no handle of it is left to
    // disturb the sharing that a test looks at next.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string dir_, cwd_;
  Env* env_ = Env::Default();
};

TEST_F(Win32EnvTest, NamesTheSystemRejects) {
  TextFiles files(env_);
  const struct {
    std::string path;
    OpenMode mode;
    Reason reason;
  } kCases[] = {
      {dir_ + "\\a<b.dat", OpenMode::kRead, Reason::kBadName},
      {dir_ + "\\a\"b.ini", OpenMode::kWrite, Reason::kBadName},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const Status s = files.Open(1, c.path, c.mode);
    EXPECT_EQ(s.reason(), c.reason) << s.ToString();
    EXPECT_EQ(s.path(), c.path);
  }
}

TEST_F(Win32EnvTest, ReaderWithoutSharingRefusesOthers) {
  const std::string path = dir_ + "\\held.dat";
  Put(path, "abc\r\n");
  // Share mode 0 makes any other opening fail with a sharing violation until the handle is closed,
  // which is why Slurp comes after CloseHandle.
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
  // Set only after Put, which could not open a read-only file for writing.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<WritableFile> w;
  EXPECT_EQ(env_->OpenWrite(path, &w).reason(), Reason::kAccessRefused);
  EXPECT_EQ(env_->CheckWritable(path).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(path), "keep");
}

// A fresh file that takes the old file's place keeps its attributes.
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
}

// A read-only file is no leftover.
TEST_F(Win32EnvTest, ReadOnlyFileIsNoLeftover) {
  const std::string ro = dir_ + "\\t~ro";
  Put(ro, "keep");
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(env_->RemoveLeftover(ro).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(ro), "keep");
}

// A file written where it is says nothing of who may read it (its security
// does), and a read-only one is not opened.
TEST_F(Win32EnvTest, InPlaceFiles) {
  const std::string path = dir_ + "\\t.ini";
  Put(path, "0123456789");
  std::unique_ptr<RewritableFile> r;
  ASSERT_TRUE(env_->OpenInPlace(path, false, {}, &r).ok());
  FileInfo info;
  ASSERT_TRUE(r->Info(&info).ok());
  EXPECT_FALSE(info.access.known);
  ASSERT_TRUE(r->Close().ok());

  const std::string ro = dir_ + "\\ro.ini";
  Put(ro, "keep");
  ASSERT_TRUE(SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(env_->OpenInPlace(ro, false, {}, &r).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(ro), "keep");
}

// The save's own files are hidden (a leading '.' hides nothing here) while
// they are written, also under a new name, and lose the mark when they take
// a file's place.
TEST_F(Win32EnvTest, FreshFilesAreHiddenUntilTheyTakeTheirPlace) {
  std::unique_ptr<WritableFile> w;
  std::string fresh;
  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\.s~", &w, &fresh).ok());
  EXPECT_NE(GetFileAttributesA(fresh.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  const std::string side = dir_ + "\\.s+side";
  ASSERT_TRUE(env_->Rename(fresh, side).ok());
  EXPECT_NE(GetFileAttributesA(side.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(w->Close().ok());

  ASSERT_TRUE(env_->CreateFresh(dir_ + "\\.s~", &w, &fresh).ok());
  ASSERT_TRUE(w->Append("whole").ok());
  ASSERT_TRUE(w->Sync().ok());
  ASSERT_TRUE(env_->Replace(fresh, dir_ + "\\t.ini", std::move(w), {}).ok());
  EXPECT_EQ(Slurp(dir_ + "\\t.ini"), "whole");
  EXPECT_EQ(GetFileAttributesA((dir_ + "\\t.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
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
    EXPECT_FALSE(EndsInSeparator(got));
    EXPECT_TRUE(EndsInSeparator(got + "\\"));
  }
  char drive_root[] = "C:\\";
  ASSERT_TRUE(SetCurrentDirectoryA(drive_root));
  std::string got;
  ASSERT_TRUE(env_->CurrentFolder(&got).ok());
  EXPECT_EQ(got, "C:\\");
  EXPECT_TRUE(EndsInSeparator(got));
}

TEST_F(Win32EnvTest, CurrentFolderTooLongForThePathBuffer) {
  // 246 bytes with the separator is the longest folder: its name, the
  // placeholder and a zero byte fill the 256-byte buffer.
  ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
  std::string folder = dir_;
  // Grows the path to 245 bytes in names of at most 100. From 60 bytes the room is 184, so 100 are
  // taken and the path has 161; then the room is 83, which gives 245.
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

  // Two bytes more make 248 with the separator, past the limit of 246, so the folder is refused
  // rather than cut short.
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
  // The expected bytes below are Shift-JIS and hold only under this code page.
  ASSERT_EQ(GetACP(), 932u) << "the tests run with the Japanese code page";
  // Some literals are split because a hex escape takes every hex digit after it, and "b" is one.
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
    // After a refusal the bytes mean nothing: SystemBytes may have filled them before its
    // read-back comparison failed.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

}  // namespace
}  // namespace tesora
