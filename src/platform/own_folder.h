// Folders the program makes for itself and hands over whole: a data set is
// built in a fresh folder beside its place and takes that place only once it
// is complete, so that no reader ever sees half a set.
//
//   std::unique_ptr<OwnFolder> folder;
//   Status s = MakeOwnFolder("/app/2026.import-", &folder);  // "/app/2026.import-k3x9q2"
//   std::unique_ptr<WritableFile> f;
//   s = folder->AddFile("13.dat", &f);     // a new file in that very folder
//   ... f->Append(...), f->Sync(), f->Close() ...
//   s = folder->Sync();                        // its names to the device
//   s = folder->OpenUp("/app/2026");           // the permissions of the set it replaces
//   s = folder->SwapWith("/app/2026");         // or MoveTo when there is none
//   ... on any failure before: folder->Remove();   // its files, then itself
//
// The folder's place may be writable by other users. POSIX: the folder is
// made with mode 0700, so that no one else can put a name into it, and held
// open: its files are made relative to the folder held (openat), even when
// someone renames it meanwhile and puts a link in its place; MoveTo and
// SwapWith rename only while its path still names the folder held.
// Windows: the folder is held open without sharing its deletion, so that it
// cannot be renamed or removed under the program, and its files are made
// with CREATE_NEW, which opens no name that exists, a link included.
//
// Only new names are made: nothing here ever replaces or follows an
// existing file, link or folder.
//
// Threads: a folder is used by one thread at a time, which may be any
// thread. OpenUp reads the process's umask by setting it for a moment
// (POSIX), so it comes while no other thread creates a file (env.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"

namespace tesora {

class OwnFolder {
 public:
  OwnFolder() = default;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  virtual ~OwnFolder() = default;

  // The folder's path: where it was made, then where MoveTo or SwapWith put it.
  const std::string& path() const { return path_; }

  // Creates the new, empty file `name` (a name without separators) in the
  // folder. A name that exists in it is refused (kAccessRefused, EEXIST).
  virtual Status AddFile(const std::string& name, std::unique_ptr<WritableFile>* file) = 0;

  // Forces the folder's names to the storage device.
  virtual Status Sync() = 0;

  // Until this call only the user may enter the folder (POSIX). Gives it the
  // permissions of the folder `like` when that exists, else those a new
  // folder gets (0777 less the umask). Nothing to do on Windows, where the
  // folder has the security of the folder around it.
  virtual Status OpenUp(const std::string& like) = 0;

  // Renames the folder to `to` in the same folder, which must not exist: an
  // existing name is never replaced (kAccessRefused, EEXIST). Afterwards the
  // folder is no longer the program's own: Remove leaves it alone.
  virtual Status MoveTo(const std::string& to) = 0;

  // Exchanges the folder and the existing folder `other` in one step: the
  // folder is then at `other` and that folder at this folder's old path
  // (returned in *old_place), so that a reader of `other` sees one or the
  // other, never neither. Where the system cannot exchange two names in one
  // step (Windows; some file systems) the result is kSystem with ENOTSUP
  // and nothing changes. Afterwards, as after MoveTo, Remove does nothing.
  virtual Status SwapWith(const std::string& other, std::string* old_place) = 0;

  // Removes the files AddFile made, then the folder; what someone else
  // put into it keeps it. Nothing after a MoveTo or SwapWith.
  virtual Status Remove() = 0;

 protected:
  std::string path_;
};

// Makes a new folder named `path_prefix` (a folder, its separator and the
// start of a name) followed by Env::kFreshNameChars characters from
// [0-9a-z], never one that exists; a folder that refuses new names gives
// kAccessRefused.
Status MakeOwnFolder(const std::string& path_prefix, std::unique_ptr<OwnFolder>* folder);

// Renames the folder `from` (no link) to `to` in the same folder, never
// replacing an existing `to` (kAccessRefused, EEXIST).
Status RenameFolder(const std::string& from, const std::string& to);

// Removes the folder `path` and what it holds, when it is a folder of the
// user's (no link to one) that holds only files and links: the links are
// removed, never followed. A folder in it, or a folder that is not the
// user's, is refused with kAccessRefused before anything is removed.
Status RemoveFolderOfFiles(const std::string& path);

}  // namespace tesora
