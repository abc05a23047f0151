#include "data_set_writer.h"

#include <cerrno>

#include "platform/path.h"
#include "platform/text_file.h"

namespace tesora::data {

std::string ImportFolderPrefix(std::string_view place_name) {
  return std::string(place_name) + ".import-";
}

std::string KeptName(std::string_view place_name) {
  return std::string(place_name) + ".old";
}

DataSetWriter::DataSetWriter(Env* env, std::string place, std::unique_ptr<OwnFolder> folder)
    : env_(env), place_(std::move(place)), folder_(std::move(folder)) {}

DataSetWriter::~DataSetWriter() {
  if (!done_) Abandon();
}

Status DataSetWriter::Start(Env* env, const std::string& place,
                            std::unique_ptr<DataSetWriter>* writer) {
  std::unique_ptr<OwnFolder> folder;
  if (Status s = MakeOwnFolder(ImportFolderPrefix(place), &folder); !s.ok()) return s;
  std::unique_ptr<DataSetWriter> w(new DataSetWriter(env, place, std::move(folder)));
  for (int code = 1; code <= kPrefectureCount; ++code) {
    Output& o = w->outputs_[code - 1];
    if (Status s = w->folder_->AddFile(DataFileBaseName(code), &o.file); !s.ok()) return s;
    o.buffer.reserve(kBufferBytes);
  }
  *writer = std::move(w);
  return Status::Ok();
}

Status DataSetWriter::Flush(Output* o) {
  Status s = o->file->Append(o->buffer);
  o->buffer.clear();
  return s;
}

Status DataSetWriter::Add(int code, std::string_view line) {
  Output& o = outputs_[code - 1];
  o.buffer.append(line);
  o.buffer.append(kCrLf);
  ++lines_[code - 1];
  return o.buffer.size() >= kBufferBytes ? Flush(&o) : Status::Ok();
}

Status DataSetWriter::CompleteFiles() {
  for (Output& o : outputs_) {
    o.buffer.push_back(kEndMark);
    if (Status s = Flush(&o); !s.ok()) return s;
  }
  // All the files' bytes go to the device together, then each is closed.
  for (Output& o : outputs_) {
    if (Status s = o.file->Sync(); !s.ok()) return s;
  }
  for (Output& o : outputs_) {
    if (Status s = o.file->Close(); !s.ok()) return s;
  }
  return folder_->Sync();
}

Status DataSetWriter::Place(bool replace, Placement* placed) {
  FileInfo info;
  if (Status s = env_->GetFileInfo(place_, &info); !s.ok()) return s;
  if (Status s = folder_->OpenUp(place_); !s.ok()) return s;
  if (info.kind == FileKind::kMissing) {
    Status s = folder_->MoveTo(place_);
    placed->in_place = s.ok();
    return s;
  }
  if (info.kind != FileKind::kFolder || !replace) {
    return Status::Error(Reason::kAccessRefused, place_,
                         info.kind == FileKind::kFolder ? EEXIST : ENOTDIR);
  }
  const std::string kept = std::string(FolderPart(place_)) + KeptName(NamePart(place_));
  FileInfo old;
  if (Status s = env_->GetFileInfo(kept, &old); !s.ok()) return s;
  if (old.kind != FileKind::kMissing) {
    if (Status s = RemoveFolderOfFiles(kept); !s.ok()) return s;
    placed->removed_older = true;
  }
  std::string old_place;
  Status s = folder_->SwapWith(place_, &old_place);
  if (s.ok()) {
    // The new set is in place; the old one moves from the fresh folder's
    // name to its own (should that fail, it is kept where it is).
    placed->in_place = placed->replaced = true;
    placed->kept = RenameFolder(old_place, kept).ok() ? kept : old_place;
    return Status::Ok();
  }
  if (s.reason() != Reason::kSystem || s.os_errno() != ENOTSUP) return s;
  // Two renames: for a moment the place has no set.
  if (s = RenameFolder(place_, kept); !s.ok()) return s;
  if (s = folder_->MoveTo(place_); !s.ok()) {
    (void)RenameFolder(kept, place_);  // back as it was; the failure is the one to report
    return s;
  }
  placed->in_place = placed->replaced = true;
  placed->kept = kept;
  return Status::Ok();
}

Status DataSetWriter::Finish(bool replace, Placement* placed) {
  *placed = Placement();
  Status s = CompleteFiles();
  if (s.ok()) s = Place(replace, placed);
  if (!s.ok() && !placed->in_place) {
    Abandon();
    return s;
  }
  done_ = true;
  // The new names to the device; a failure here leaves the set in place.
  const Status synced = env_->SyncFolder(std::string(FolderPart(place_)));
  return s.ok() ? synced : s;
}

void DataSetWriter::Abandon() {
  done_ = true;
  for (Output& o : outputs_) {
    if (o.file) (void)o.file->Close();
  }
  (void)folder_->Remove();
}

}  // namespace tesora::data
