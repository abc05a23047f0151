/*
 * Exercises OwnFolder, RenameFolder and RemoveFolderOfFiles on real folders inside a temporary
 * one. The fixture's Filled goes through the steps a new data set needs, from making the folder
 * through writing, syncing and closing its file to syncing the folder itself, and several tests
 * then move, swap or remove the result. Outcomes are read back through std::filesystem and plain
 * streams, not through the code under test. The tests that plant symbolic links, and the check of
 * the final mode bits, are built for POSIX only.
 */
#include "platform/own_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/testing/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tesora {
namespace {

namespace fs = std::filesystem;

class OwnFolderTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return dir_.path() + Env::kSeparator + name; }
  static std::string Slurp(const std::string& path) {
    // A file that cannot be opened reads as "", so comparing with non-empty text also proves that
    // the file is there. Binary mode keeps Windows from converting line ends.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A set, because directory_iterator gives names in no fixed order; comparing whole sets also
  // catches a leftover that nobody expected.
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  // Makes an own folder beside "2026" with the file 13.dat holding `bytes`.
  std::unique_ptr<OwnFolder> Filled(const std::string& bytes) {
    std::unique_ptr<OwnFolder> folder;
    // EXPECT rather than ASSERT throughout, since gtest's ASSERT macros return without a value and
    // so work only in void functions.
    EXPECT_TRUE(MakeOwnFolder(In("2026.import-"), &folder).ok());
    std::unique_ptr<WritableFile> f;
    EXPECT_TRUE(folder->AddFile("13.dat", &f).ok());
    EXPECT_TRUE(f->Append(bytes).ok());
    EXPECT_TRUE(f->Sync().ok());
    EXPECT_TRUE(f->Close().ok());
    EXPECT_TRUE(folder->Sync().ok());
    return folder;
  }

  TempFolder dir_;
};

TEST_F(OwnFolderTest, FilledThenMovedIntoAFreePlace) {
  std::unique_ptr<OwnFolder> folder = Filled("new");
  const std::string made = folder->path();
  // With a start position of 0, rfind can match only at the very front, which makes this a prefix
  // test.
  EXPECT_EQ(made.rfind(In("2026.import-"), 0), 0u);
  EXPECT_EQ(made.size(), In("2026.import-").size() + Env::kFreshNameChars);
  std::unique_ptr<WritableFile> again;
  EXPECT_EQ(folder->AddFile("13.dat", &again).reason(), Reason::kAccessRefused);

  // "2026" does not exist yet, so OpenUp takes the mode of a new folder instead of copying one;
  // the mode check at the end relies on this order.
  ASSERT_TRUE(folder->OpenUp(In("2026")).ok());
  ASSERT_TRUE(folder->MoveTo(In("2026")).ok());
  EXPECT_EQ(folder->path(), In("2026"));
  EXPECT_EQ(Slurp(In("2026") + Env::kSeparator + "13.dat"), "new");
  EXPECT_FALSE(fs::exists(made));
  // No longer the program's own: Remove leaves the data set alone.
  EXPECT_TRUE(folder->Remove().ok());
  EXPECT_TRUE(fs::exists(In("2026")));
#ifndef _WIN32
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(In("2026").c_str(), &st), 0);
  // With a umask of 022, for example, the folder must end up as 0755, no longer the 0700 it was
  // made with.
  EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
#endif
}

TEST_F(OwnFolderTest, AnExistingNameIsNeverReplaced) {
  dir_.WriteFile("2026/13.dat", "old");
  fs::create_directory(In("empty"));
  std::unique_ptr<OwnFolder> folder = Filled("new");
  // The empty folder matters on its own: POSIX rename() replaces an empty directory without
  // complaint, whereas a filled one would make it fail anyway.
  for (const char* taken : {"2026", "empty"}) {
    const Status s = folder->MoveTo(In(taken));
    EXPECT_EQ(s.reason(), Reason::kAccessRefused) << taken;
    EXPECT_EQ(s.os_errno(), EEXIST) << taken;
  }
  EXPECT_EQ(Slurp(In("2026") + Env::kSeparator + "13.dat"), "old");
  EXPECT_EQ(RenameFolder(In("empty"), In("2026")).reason(), Reason::kAccessRefused);
  EXPECT_TRUE(fs::exists(In("empty")));
  // Still its own: removed with its file.
  const std::string made = folder->path();
  ASSERT_TRUE(folder->Remove().ok());
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"2026", "empty"}));
}

TEST_F(OwnFolderTest, SwapKeepsTheOldSetWhereTheNewOneWas) {
  dir_.WriteFile("2026/13.dat", "old");
  std::unique_ptr<OwnFolder> folder = Filled("new");
  const std::string made = folder->path();
  std::string old_place;
  const Status s = folder->SwapWith(In("2026"), &old_place);
  // Both branches must leave the same two names behind, so the checks after them are shared. This
  // one also relies on a refused exchange having changed nothing: the folder must still be
  // movable.
  if (s.reason() == Reason::kSystem && s.os_errno() == ENOTSUP) {
    // Two renames instead, as the data tools do where there is no exchange.
    ASSERT_TRUE(RenameFolder(In("2026"), In("2026.old")).ok());
    ASSERT_TRUE(folder->MoveTo(In("2026")).ok());
  } else {
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(old_place, made);
    EXPECT_EQ(folder->path(), In("2026"));
    EXPECT_EQ(Slurp(made + Env::kSeparator + "13.dat"), "old");
    // After the exchange the old set sits under the generated name; renaming it brings this branch
    // to the same end state as the other.
    ASSERT_TRUE(RenameFolder(made, In("2026.old")).ok());
  }
  EXPECT_EQ(Slurp(In("2026") + Env::kSeparator + "13.dat"), "new");
  EXPECT_EQ(Slurp(In("2026.old") + Env::kSeparator + "13.dat"), "old");
  EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"2026", "2026.old"}));
}

TEST_F(OwnFolderTest, RemovesAFolderOfFilesOnly) {
  dir_.WriteFile("2026.old/01.dat", "a");
  dir_.WriteFile("2026.old/02.dat", "b");
  dir_.WriteFile("other/sub/x", "c");
  ASSERT_TRUE(RemoveFolderOfFiles(In("2026.old")).ok());
  EXPECT_FALSE(fs::exists(In("2026.old")));
  // A folder inside: refused before anything goes.
  dir_.WriteFile("other/y", "d");
  // The folder "sub" causes the refusal; "y", a plain file that could have been removed, must
  // survive it.
  EXPECT_EQ(RemoveFolderOfFiles(In("other")).reason(), Reason::kAccessRefused);
  EXPECT_EQ(Slurp(In("other") + Env::kSeparator + "y"), "d");
  EXPECT_EQ(RemoveFolderOfFiles(In("missing")).reason(), Reason::kNotFound);
}

#ifndef _WIN32

// Someone who may write the folder around it renames the folder being
// filled and puts a link to another folder in its place: the files still go
// into the folder made, nothing reaches the link's target, and the folder
// is not moved into the data set's place under its old name.
TEST_F(OwnFolderTest, ALinkPutInItsPlaceIsNeverWrittenThrough) {
  dir_.WriteFile("victim/keep", "x");
  std::unique_ptr<OwnFolder> folder;
  ASSERT_TRUE(MakeOwnFolder(In("2026.import-"), &folder).ok());
  const std::string made = folder->path();
  struct stat st;
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The folder is renamed first to free its name for the link. From here on path() leads to
  // "victim", while the folder itself is at "moved".
  ASSERT_EQ(::rename(made.c_str(), In("moved").c_str()), 0);
  ASSERT_EQ(::symlink(In("victim").c_str(), made.c_str()), 0);
  std::unique_ptr<WritableFile> f;
  ASSERT_TRUE(folder->AddFile("13.dat", &f).ok());
  ASSERT_TRUE(f->Append("new").ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(Slurp(In("moved/13.dat")), "new");
  EXPECT_EQ(Names(In("victim")), (std::set<std::string>{"keep"}));

  EXPECT_EQ(folder->MoveTo(In("2026")).reason(), Reason::kAccessRefused);
  std::string old_place;
  // Made only now: SwapWith needs an existing folder to exchange with, but had it existed earlier,
  // MoveTo could have been refused merely because the name was taken.
  fs::create_directory(In("2026"));
  EXPECT_EQ(folder->SwapWith(In("2026"), &old_place).reason(), Reason::kAccessRefused);
  EXPECT_TRUE(fs::is_empty(In("2026")));
  // Remove takes its own file, and the folder only under a name that is its.
  ASSERT_TRUE(folder->Remove().ok());
  EXPECT_TRUE(fs::is_symlink(made));
  EXPECT_TRUE(fs::is_empty(In("moved")));
  EXPECT_EQ(Names(In("victim")), (std::set<std::string>{"keep"}));
}

TEST_F(OwnFolderTest, LinksAreRemovedNotFollowed) {
  dir_.WriteFile("victim/keep", "x");
  dir_.WriteFile("2026.old/01.dat", "a");
  // One link to a folder and one to a file: following either could cost "victim" its file, which
  // is checked below.
  ASSERT_EQ(::symlink(In("victim").c_str(), In("2026.old/link").c_str()), 0);
  ASSERT_EQ(::symlink(In("victim/keep").c_str(), In("2026.old/file-link").c_str()), 0);
  ASSERT_EQ(::symlink(In("2026.old").c_str(), In("via-link").c_str()), 0);
  // Tried while the link's target still exists, so that the refusal is due to the link and not to
  // a missing folder.
  EXPECT_EQ(RemoveFolderOfFiles(In("via-link")).reason(), Reason::kAccessRefused);
  ASSERT_TRUE(RemoveFolderOfFiles(In("2026.old")).ok());
  EXPECT_FALSE(fs::exists(In("2026.old")));
  EXPECT_EQ(Slurp(In("victim/keep")), "x");
  // The link dangles by now. Getting kAccessRefused and not kNotFound shows that the link itself
  // was looked at, not its target.
  EXPECT_EQ(RenameFolder(In("via-link"), In("2027")).reason(), Reason::kAccessRefused);
}

#endif

}  // namespace
}  // namespace tesora
