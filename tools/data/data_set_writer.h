// Writes a data set: the 47 files 01.dat .. 47.dat in a fresh folder beside
// its place, which takes that place only when every file is complete and on
// the device. Until then, and whatever stops the program, the folder at the
// place is as it was.
//
//   std::unique_ptr<DataSetWriter> w;
//   Status s = DataSetWriter::Start("/home/u/tesora/2026", &w);
//   s = w->Add(13, line);                 // Shift-JIS bytes, without a line end
//   Placement placed;
//   s = w->Finish(/*replace=*/true, &placed);   // the old set kept as 2026.old
//   ... or, to give up: w->Abandon();
//
// Every file gets CR LF after each line and one 0x1A at its end, as every
// file the program writes; a prefecture without lines gets a file that
// holds only the 0x1A. The fresh folder is named after the place:
// "2026.import-" and Env::kFreshNameChars characters (ImportFolderPrefix).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/own_folder.h"
#include "platform/status.h"
#include "search/request.h"

namespace tesora::data {

// The start of the names of the folders imports build in: "2026.import-".
std::string ImportFolderPrefix(std::string_view place_name);
// The name the replaced set is kept under: "2026.old".
std::string KeptName(std::string_view place_name);

// What DataSetWriter::Finish did with the place.
struct Placement {
  bool in_place = false;       // the new set took its place (also when Finish then failed)
  bool replaced = false;       // an existing set was replaced ...
  std::string kept;            // ... and is kept here (the path of PLACE.old)
  bool removed_older = false;  // a PLACE.old from before was removed to make room
};

class DataSetWriter {
 public:
  // Makes the fresh folder beside `place` (a path without a separator at its
  // end, whose last part is the data set's name) and its 47 files.
  static Status Start(Env* env, const std::string& place, std::unique_ptr<DataSetWriter>* writer);
  ~DataSetWriter();

  // Appends one line to the file of prefecture `code` (1..47), then CR LF.
  Status Add(int code, std::string_view line);

  // Completes every file, puts the set in place and makes that durable. An
  // existing folder at the place is replaced only with `replace` (otherwise
  // kAccessRefused with EEXIST, and nothing changes); it is kept as
  // PLACE.old, and a PLACE.old from before, which must hold files only, is
  // removed first. Where the system can exchange two folders in one step the
  // place never lacks a set; elsewhere the old set is renamed away just
  // before the new one takes its name. On a failure the fresh folder is
  // removed and the place holds what it held.
  Status Finish(bool replace, Placement* placed);

  // Removes the fresh folder and everything in it.
  void Abandon();

  uint64_t lines(int code) const { return lines_[code - 1]; }
  const std::string& folder() const { return folder_->path(); }

 private:
  static constexpr size_t kBufferBytes = size_t{512} << 10;
  struct Output {
    std::unique_ptr<WritableFile> file;
    std::string buffer;
  };
  DataSetWriter(Env* env, std::string place, std::unique_ptr<OwnFolder> folder);
  Status Flush(Output* o);
  Status CompleteFiles();
  Status Place(bool replace, Placement* placed);

  Env* env_;
  std::string place_;
  std::unique_ptr<OwnFolder> folder_;
  std::array<Output, kPrefectureCount> outputs_;
  std::array<uint64_t, kPrefectureCount> lines_{};
  bool done_ = false;
};

}  // namespace tesora::data
