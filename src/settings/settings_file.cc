#include "settings/settings_file.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/number_text.h"
#include "platform/sjis.h"

namespace tesora {
namespace {

// The fresh files the save writes: a hidden name no user picks, ".tesora~"
// and Env::kFreshNameChars characters from [0-9a-z] (".tesora~k3x9q"), in the
// folder of the file they replace, so that the replacement is a rename within
// one file system. With the longest APP_DIR (246 bytes) their names stay
// under the limit of names (260 bytes). A regular file of exactly this form
// that no save holds is taken for what an ended save left behind, and
// removed by the next save.
constexpr std::string_view kFreshPrefix = ".tesora~";

// Links followed from the settings file to the file it stands for.
constexpr int kMaxLinks = 8;

// A check state as the file holds it: the number as the program writes
// numbers (NumberText), one blank; then CR LF.
std::string CheckLine(int state) {
  return NumberText(state) + " " + std::string(kCrLf);
}

// A word as the file holds it: up to its first CR or LF. The word boxes hold
// no line break, but one inside a value would end its line early, shift every
// later line and put the next word in the wrong box at the next start.
std::string_view WordValue(std::string_view word) {
  return word.substr(0, word.find_first_of("\r\n"));
}

// The whole file: the 54 lines and the end mark.
std::string SettingsText(SettingsControls* controls) {
  std::string text;
  for (int box = 1; box <= kWordBoxes; ++box) {
    text.append(WordValue(controls->GetWord(box)));
    text.append(kCrLf);
  }
  for (int box = 1; box <= kCheckBoxes; ++box) text.append(CheckLine(controls->GetCheck(box)));
  text.push_back(kEndMark);
  return text;
}

// The folder part of a path, with its separator; "" for a bare name. Where
// the separator is 0x5C (Windows), that byte after a lead byte is the second
// half of a character (0x95 0x5C is 表), so the path is walked from its front.
std::string FolderOf(const std::string& path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (Env::kSeparator == '\\' && IsLeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;
      continue;
    }
    if (path[i] == Env::kSeparator) end = i + 1;
  }
  return path.substr(0, end);
}

bool IsOwnName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + Env::kFreshNameChars) return false;
  if (!name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// True when a user other than this one and the administrator may change
// what the folder holds: its mode lets its group or everyone write, or it
// belongs to someone else. Where the system says nothing of owners (Windows),
// false.
bool OthersMayWrite(Env* env, const std::string& folder) {
  FileInfo info;
  if (!env->GetFileInfo(folder.empty() ? std::string(".") : folder, &info).ok()) return true;
  if (!info.access.known) return false;
  return (info.access.mode & 022) != 0 || !(info.owned_by_user || info.owned_by_admin);
}

// The refusal of a file with other hard links in a folder others may write:
// someone may have given a file of another's the settings file's name, and
// neither its bytes nor a write to it are the user's to take.
Status CheckHardLinks(Env* env, const std::string& path, const FileInfo& info) {
  if (info.kind == FileKind::kRegular && info.hard_links > 1 &&
      OthersMayWrite(env, FolderOf(path))) {
    return Status::Error(Reason::kAccessRefused, path, EMLINK);
  }
  return Status::Ok();
}

// The file that the settings file stands for, and what it is: the settings
// file, or the file it leads to when it is a symbolic link, so that the link
// stays a link. Only links of the user's own (or of the administrator's) are
// followed: one that someone else put there could lead the save to any file
// the user may write and the load to any file the user may read, and is left
// alone (kAccessRefused). Then the file itself must be a regular one, or
// missing, and may have other hard links only where no one else may have
// made them.
Status FindTarget(Env* env, const std::string& path, std::string* target, FileInfo* info) {
  std::string at = path;
  for (int links = 0;; ++links) {
    Status s = env->GetFileInfo(at, info);
    if (!s.ok()) return s;
    if (info->kind != FileKind::kLink) break;
    if (!info->owned_by_user && !info->owned_by_admin) {
      return Status::Error(Reason::kAccessRefused, at);
    }
    if (links == kMaxLinks) return Status::Error(Reason::kAccessRefused, path, ELOOP);
    std::string next;
    if (!(s = env->ReadLink(at, &next)).ok()) return s;
    if (!NameReachesSystem(next)) return Status::Error(Reason::kBadName, next);
    at = std::move(next);
  }
  // A folder, a FIFO or a device of that name is left alone, as a read-only
  // file is: it is not the settings file, and the user put it there.
  if (info->kind != FileKind::kMissing && info->kind != FileKind::kRegular) {
    return Status::Error(Reason::kAccessRefused, at);
  }
  if (Status s = CheckHardLinks(env, at, *info); !s.ok()) return s;
  *target = std::move(at);
  return Status::Ok();
}

// The file whose name the load opened must still be the one FindTarget
// looked at: a name changed meanwhile (a link put in its place) is refused.
Status CheckOpened(Env* env, const std::string& path, const FileInfo& looked,
                   const FileInfo& opened) {
  if (opened.kind != FileKind::kRegular || !SameFile(looked, opened)) {
    return Status::Error(Reason::kAccessRefused, path);
  }
  return CheckHardLinks(env, path, opened);
}

// Opens `path` on the settings channel, as FindTarget found it, and applies
// its lines 1..6 to the word boxes and 7..54 to the check boxes, each before
// the next line is read. *opened receives what was opened.
Status ReadLines(Env* env, TextFiles* files, const std::string& path, const FileInfo& looked,
                 SettingsControls* controls, FileInfo* opened) {
  Status s = files->Open(kSettingsChannel, path, OpenMode::kRead);
  if (!s.ok()) return s;
  if (!(s = files->Info(kSettingsChannel, opened)).ok()) return s;
  if (!(s = CheckOpened(env, path, looked, *opened)).ok()) return s;
  std::string line;
  for (int box = 1; box <= kWordBoxes; ++box) {
    if (!(s = files->ReadLine(kSettingsChannel, &line)).ok()) return s;
    controls->SetWord(box, line);
  }
  for (int box = 1; box <= kCheckBoxes; ++box) {
    if (!(s = files->ReadLine(kSettingsChannel, &line)).ok()) return s;
    int state = 0;
    s = ParseCheckLine(line, &state);
    if (!s.ok()) return Status::Error(s.reason(), path);
    // Only 0, 1 and 2 are states; the file decides that, whatever a
    // control would accept.
    if (state < 0 || state > 2) return Status::Error(Reason::kInvalidArgument, path);
    if (!(s = controls->SetCheck(box, state)).ok()) return s;
  }
  return Status::Ok();
}

// Whom the file a save writes may show the settings to (SettingsSource):
// nothing is narrowed for the file they came from, nor when nothing came
// from a file.
FileAccess ShownTo(const SettingsSource& source, const FileInfo& target) {
  if (!source.restored || !source.file.access.known) return {};
  if (SameFile(target, source.file)) return {};
  return source.file.access;
}

// Whether the existing file `target` may hold settings that came from
// `source`: its owner may read it whatever its mode, so that owner must be
// the user, the administrator, the owner of the file they came from, or
// that file must have let everyone read it.
bool MayHold(const FileInfo& target, const FileAccess& shown) {
  if (!shown.known || !target.access.known) return true;
  return target.owned_by_user || target.owned_by_admin || target.access.owner == shown.owner ||
         (shown.mode & 04) != 0;
}

// Writes `text` to a fresh file beside `target` and puts it in the target's
// place in one step, once it is complete and on the device; then makes the
// new name durable. *replaced tells whether the target was replaced (a
// failure after that, of the folder's sync, leaves the new file in place).
Status ReplaceWhole(Env* env, const std::string& target, std::string_view text,
                    const FileAccess& shown, bool* replaced) {
  *replaced = false;
  const std::string prefix = FolderOf(target) + std::string(kFreshPrefix);
  // Every fresh name is as long as this one.
  if (!NameReachesSystem(prefix + std::string(Env::kFreshNameChars, 'x'))) {
    return Status::Error(Reason::kBadName, prefix);
  }
  std::unique_ptr<WritableFile> file;
  std::string fresh;
  Status s = env->CreateFresh(prefix, &file, &fresh);
  if (!s.ok()) return s;
  s = file->Append(text);
  if (s.ok()) s = file->Sync();
  // The fresh file stays open until it has its new name (Env::Replace).
  if (s.ok()) s = env->Replace(fresh, target, std::move(file), shown);
  if (!s.ok()) {
    file.reset();
    (void)env->Remove(fresh);
    return s;
  }
  *replaced = true;
  return env->SyncFolder(FolderOf(target));
}

// Writes `text` over the target itself, as opening it for writing does:
// the file keeps all it has, its other names included. The risk that
// remains is a crash (or a full disk) between the emptying and the end of
// the writing, which leaves the file short or empty; the next start then
// restores what is left of it, and the next save writes it whole. The bytes
// are all ready beforehand and go out in one write followed by a sync, so
// that this stretch is as short as it can be.
Status WriteInPlace(Env* env, const std::string& target, std::string_view text) {
  std::unique_ptr<WritableFile> file;
  Status s = env->OpenWrite(target, &file);
  if (!s.ok()) return s;
  s = file->Append(text);
  if (s.ok()) s = file->Sync();
  const Status closed = file->Close();
  return s.ok() ? closed : s;
}

// Removes, from the folder, the fresh files of saves that ended before they
// were done (a crash, a kill). Those of saves still at work are left where
// they are.
void RemoveLeftovers(Env* env, const std::string& folder) {
  std::vector<std::string> names;
  if (!env->ListFolder(folder, &names).ok()) return;
  for (const std::string& name : names) {
    if (IsOwnName(name, kFreshPrefix)) (void)env->RemoveLeftover(folder + name);
  }
}

// Unlike writing the settings file in place, which empties it first and so
// loses the old settings when a write fails part-way or the machine stops,
// the new contents go to a fresh file that replaces the settings file only
// once it is complete and on the device. Any failure leaves the old file as
// it was. Each save has a file of its own, held until it has replaced the
// settings file, so two saves at once leave the one or the other whole
// file: the later replacement.
Status SaveText(Env* env, const std::string& path, std::string_view text,
                const SettingsSource& source) {
  std::string target;
  FileInfo info;
  Status s = FindTarget(env, path, &target, &info);
  if (!s.ok()) return s;
  const FileAccess shown = ShownTo(source, info);
  const bool existing = info.kind == FileKind::kRegular;
  if (existing && !MayHold(info, shown)) return Status::Error(Reason::kAccessRefused, target);
  // A read-only (or locked) settings file is not replaced: the rename would
  // get past the file's own protection, so it is asked about first.
  if (!(s = env->CheckWritable(target)).ok()) return s;

  // A rename would part a file with other names from them: such a file is
  // written in place. So is one whose owner or group a new file cannot be
  // given, or one whose folder takes no new file while the file itself may
  // be written (a refusal of the fresh file or of the replacement).
  if (!existing || info.hard_links <= 1) {
    bool replaced = false;
    s = ReplaceWhole(env, target, text, shown, &replaced);
    const bool refused = s.reason() == Reason::kAccessRefused || s.reason() == Reason::kBadName;
    if (s.ok() || replaced || !refused || !existing) {
      if (s.ok()) RemoveLeftovers(env, FolderOf(target));
      return s;
    }
  }
  s = WriteInPlace(env, target, text);
  if (s.ok()) RemoveLeftovers(env, FolderOf(target));
  return s;
}

// Reads `path` by the rules of FindTarget.
Status ReadSettings(Env* env, TextFiles* files, const std::string& path, SettingsControls* controls,
                    FileInfo* opened) {
  if (!NameReachesSystem(path)) return Status::Error(Reason::kBadName, path);
  std::string target;
  FileInfo info;
  Status s = FindTarget(env, path, &target, &info);
  if (!s.ok()) return s;
  if (info.kind == FileKind::kMissing) return Status::Error(Reason::kNotFound, path);
  return ReadLines(env, files, target, info, controls, opened);
}

Status Load(const std::string& path, TextFiles* files, SettingsControls* controls,
            SettingsSource* source) {
  FileInfo opened;
  Status s = ReadSettings(files->env(), files, path, controls, &opened);
  // Closed in every case, also when the opening failed (then it does
  // nothing), so that a bad file never keeps the channel busy.
  const Status closed = files->Close(kSettingsChannel);
  if (s.ok()) s = closed;
  if (source != nullptr) {
    *source = SettingsSource();
    if (opened.kind == FileKind::kRegular) *source = {true, opened};
  }
  return s;
}

}  // namespace

Status LoadSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls,
                    SettingsSource* source) {
  return Load(app_dir + std::string(kSettingsFileName), files, controls, source);
}

Status LoadSettingsFile(const std::string& path, TextFiles* files, SettingsControls* controls,
                        SettingsSource* source) {
  return Load(path, files, controls, source);
}

Status SaveSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls,
                    const SettingsSource& source) {
  const std::string path = app_dir + std::string(kSettingsFileName);
  // The channel's owner keeps it, and a name that cannot be opened is
  // refused before the system is asked, as opening on the channel does.
  if (files->IsOpen(kSettingsChannel)) return Status::Error(Reason::kChannelInUse, path);
  if (!NameReachesSystem(path)) return Status::Error(Reason::kBadName, path);
  return SaveText(files->env(), path, SettingsText(controls), source);
}

}  // namespace tesora
