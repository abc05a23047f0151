#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/current_folder.h"
#include "platform/number_text.h"
#include "platform/path.h"

namespace tesora {
namespace {

// The save's own files, in the folder of the file they are for: a hidden
// name no user picks, a mark and Env::kFreshNameChars characters from
// [0-9a-z]. With the longest APP_DIR their names stay under the limit of
// names.
//   ".tesora~k3x9q"  a fresh file being written (CreateFresh), which takes
//                    the settings file's place once it is complete;
//   ".tesora+k3x9q"  the new bytes of a save that writes the settings file in
//                    place, kept complete and on the device beside
//                    tesora.ini until that writing is done (the side file).
// A regular file of exactly one of these forms that no save holds is taken
// for what an ended save left behind, and removed by the next save.
constexpr std::string_view kFreshPrefix = ".tesora~";
constexpr std::string_view kSidePrefix = ".tesora+";
static_assert(kMaxAppDirBytes + kFreshPrefix.size() + Env::kFreshNameChars < kMaxNameBytes);
static_assert(kMaxAppDirBytes + kSidePrefix.size() + Env::kFreshNameChars < kMaxNameBytes);

// Links followed from the settings file to the file it stands for.
constexpr int kMaxLinks = 8;

// Another save that holds the file a save needs is at work for a moment:
// the save waits for it this many times, this long each.
constexpr int kAttempts = 50;
constexpr auto kPause = std::chrono::milliseconds(20);

// The longest side file the load restores from: a settings file with six
// words of the longest line.
constexpr uint64_t kMaxSideBytes = kWordBoxes * (kMaxLineBytes + 2) + kCheckBoxes * 16 + 1;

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

// The folder part of a path, with its separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
  return std::string(FolderPart(path));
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
// the next line is read. Another save of the program's that writes the file
// in place meanwhile is kept off until the reading is done; one that holds
// it already makes this fail (EBUSY), unless `held` is given, which then
// tells of it. *opened receives what was opened.
Status ReadLines(Env* env, TextFiles* files, const std::string& path, const FileInfo& looked,
                 SettingsControls* controls, FileInfo* opened, bool* held = nullptr) {
  Status s = files->Open(kSettingsChannel, path, OpenMode::kRead);
  if (!s.ok()) return s;
  if (!(s = files->Info(kSettingsChannel, opened)).ok()) return s;
  if (!(s = CheckOpened(env, path, looked, *opened)).ok()) return s;
  s = files->HoldAgainstWriters(kSettingsChannel);
  if (held != nullptr) *held = FileHeldByAnotherWriter(s);
  if (!s.ok() && !(held != nullptr && *held)) return s;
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

// The side file that a save which wrote the settings file in place left in
// `folder` when it was stopped: one of the user's own (or of the
// administrator's), with no other name. "" when there is none.
std::string FindSideFile(Env* env, const std::string& folder, FileInfo* info) {
  std::vector<std::string> names;
  if (!env->ListFolder(folder, &names).ok()) return {};
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsOwnName(name, kSidePrefix)) continue;
    const std::string path = folder + name;
    if (!env->GetFileInfo(path, info).ok()) continue;
    if (info->kind == FileKind::kRegular && info->hard_links == 1 && info->size <= kMaxSideBytes &&
        (info->owned_by_user || info->owned_by_admin)) {
      return path;
    }
  }
  return {};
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
// failure after that, of the folder's sync, leaves the new file in place);
// *again, whether another program took the fresh file away.
Status ReplaceWhole(Env* env, const std::string& target, std::string_view text,
                    const FileAccess& shown, bool* replaced, bool* again) {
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
    *again = s.reason() == Reason::kNotFound && s.path() == fresh;
    file.reset();
    (void)env->Remove(fresh);
    return s;
  }
  *replaced = true;
  return env->SyncFolder(FolderOf(target));
}

// Removes, from the folder, the fresh files and side files of saves that
// ended before they were done (a crash, a kill). Those of saves still at
// work are left where they are. True when a side file went.
bool RemoveLeftovers(Env* env, const std::string& folder) {
  std::vector<std::string> names;
  if (!env->ListFolder(folder, &names).ok()) return false;
  bool side = false;
  for (const std::string& name : names) {
    const bool is_side = IsOwnName(name, kSidePrefix);
    if (!is_side && !IsOwnName(name, kFreshPrefix)) continue;
    if (env->RemoveLeftover(folder + name).ok()) side = side || is_side;
  }
  return side;
}

// After a save: the leftovers beside the file it wrote and beside
// tesora.ini. A side file that went is gone for good (a crash would bring
// back settings older than these).
void RemoveAllLeftovers(Env* env, const std::string& path, const std::string& target) {
  std::vector<std::string> folders = {FolderOf(target)};
  if (FolderOf(path) != folders[0]) folders.push_back(FolderOf(path));
  for (const std::string& folder : folders) {
    if (RemoveLeftovers(env, folder)) (void)env->SyncFolder(folder);
  }
}

// A side file being written for one save: the new bytes, under a fresh name
// first and under the side file's name once they are complete and on the
// device, so that a side file is always whole. Held open until the save is
// done with it, so that no other save takes it for a leftover.
struct SideFile {
  std::string path;
  std::unique_ptr<WritableFile> file;
};

// Makes the side file in `folder`. kAccessRefused or kBadName when the
// folder takes no such file (the save then goes on without one).
Status MakeSideFile(Env* env, const std::string& folder, std::string_view text, SideFile* side) {
  const std::string prefix = folder + std::string(kFreshPrefix);
  if (!NameReachesSystem(prefix + std::string(Env::kFreshNameChars, 'x'))) {
    return Status::Error(Reason::kBadName, prefix);
  }
  std::string fresh;
  Status s = env->CreateFresh(prefix, &side->file, &fresh);
  if (!s.ok()) return s;
  const std::string path = folder + std::string(kSidePrefix) + fresh.substr(prefix.size());
  s = side->file->Append(text);
  if (s.ok()) s = side->file->Sync();
  if (s.ok()) s = env->Rename(fresh, path);
  if (s.ok()) {
    side->path = path;
    s = env->SyncFolder(folder);
    if (s.ok()) return s;
  }
  // Until it is on the device under its name the side file stands for
  // nothing, and goes. (The failure is no kAccessRefused, which would let
  // the save go on without a side file.)
  side->file.reset();
  (void)env->Remove(side->path.empty() ? fresh : side->path);
  side->path.clear();
  return s.reason() == Reason::kAccessRefused ? Status::Error(Reason::kSystem, s.path(), EIO) : s;
}

// Writes `text` over the file open in `file`, so that the old bytes stay
// until the new ones are over them: the file is never empty, and a reader
// finds the old bytes, the new ones, or (before the cut of a file that was
// longer) the new ones with the rest of the old ones after them, which read
// as the new settings (the lines after the 54th are not read). When a write
// fails part-way, the old bytes are put back. *changed tells whether the
// file may hold other bytes than before.
Status Overwrite(RewritableFile* file, std::string_view text, bool* changed) {
  *changed = false;
  FileInfo info;
  Status s = file->Info(&info);
  if (!s.ok()) return s;
  const uint64_t old_size = info.size;
  std::string old(static_cast<size_t>(std::min<uint64_t>(old_size, text.size())), '\0');
  size_t got = 0;
  if (!(s = file->ReadAt(0, old.data(), old.size(), &got)).ok()) return s;
  old.resize(got);
  *changed = true;
  s = file->WriteAt(0, text);
  if (!s.ok()) {
    // What lay over the old bytes of a full disk was written: put them back.
    if (file->WriteAt(0, old).ok() && file->Truncate(old_size).ok()) *changed = false;
    return s;
  }
  if (old_size > text.size() && !(s = file->Truncate(text.size())).ok()) return s;
  return file->Sync();
}

// Writes `text` into `target` where it is (`create`: a missing target is
// made). The new bytes first go to a side file beside tesora.ini, in
// `side_folder`, where that folder takes one: from then on a stop leaves
// them for the next start, which restores from the side file and writes the
// file whole (LoadSettings); the side file goes once the target holds them.
// A folder that takes no file leaves only the overwriting's own safety
// (Overwrite). *again tells whether another save held the target.
Status WriteInPlace(Env* env, const std::string& side_folder, const std::string& target,
                    const FileInfo& looked, bool create, std::string_view text,
                    const FileAccess& shown, bool* again) {
  SideFile side;
  Status s = MakeSideFile(env, side_folder, text, &side);
  const bool refused = s.reason() == Reason::kAccessRefused || s.reason() == Reason::kBadName;
  if (!s.ok() && !refused) {
    // Its fresh file taken away by another save's clearing-away.
    *again = s.reason() == Reason::kNotFound &&
             s.path().starts_with(side_folder + std::string(kFreshPrefix));
    return s;
  }
  // An older side file is what a stopped save left, for the file that may
  // be torn now: this one stands in for it from here on.
  bool superseded = false;
  if (!side.path.empty() && RemoveLeftovers(env, side_folder)) {
    superseded = true;
    if (!(s = env->SyncFolder(side_folder)).ok()) return s;  // the side file stays
  }

  bool changed = false;
  std::unique_ptr<RewritableFile> file;
  s = env->OpenInPlace(target, create, shown, &file);
  *again = FileHeldByAnotherWriter(s);
  if (s.ok()) {
    // Still the file that was looked at, or the new one.
    FileInfo opened;
    s = file->Info(&opened);
    if (s.ok() && !create) s = CheckOpened(env, target, looked, opened);
    if (s.ok() && !MayHold(opened, shown)) s = Status::Error(Reason::kAccessRefused, target);
    if (s.ok()) s = file->LimitAccess(shown);
    if (s.ok()) s = Overwrite(file.get(), text, &changed);
    const Status closed = file->Close();
    if (s.ok()) s = closed;
  }
  if (side.path.empty()) return s;
  if (s.ok() || (!changed && !superseded)) {
    // Done, or nothing changed and nothing else stands for the file: the
    // side file goes (while it is still held).
    // (A side file that a crash brings back holds what the file holds.)
    if (env->Remove(side.path).ok()) (void)env->SyncFolder(side_folder);
    side.file.reset();
  }
  return s;
}

// One attempt of SaveText. *again tells whether another save held it off.
Status SaveTextOnce(Env* env, const std::string& path, std::string_view text,
                    const SettingsSource& source, bool* again) {
  *again = false;
  std::string target;
  FileInfo info;
  Status s = FindTarget(env, path, &target, &info);
  if (!s.ok()) return s;
  const FileAccess shown = ShownTo(source, info);
  const bool existing = info.kind == FileKind::kRegular;
  if (existing && !MayHold(info, shown)) return Status::Error(Reason::kAccessRefused, target);
  // A read-only (or locked) settings file is not replaced: the rename would
  // get past the file's own protection, so it is asked about first.
  if (!(s = env->CheckWritable(target)).ok()) {
    *again = FileHeldByAnotherWriter(s);
    return s;
  }

  // A rename would part a file with other names from them: such a file is
  // written in place. So is one whose owner or group a new file cannot be
  // given, or one whose folder takes no new file while the file itself may
  // be written (a refusal of the fresh file or of the replacement), and a
  // missing one whose fresh file would have a name the system refuses.
  if (!existing || info.hard_links <= 1) {
    bool replaced = false;
    s = ReplaceWhole(env, target, text, shown, &replaced, again);
    const bool refused = s.reason() == Reason::kAccessRefused || s.reason() == Reason::kBadName;
    const bool in_place = refused && (existing || s.reason() == Reason::kBadName);
    if (s.ok() || replaced || !in_place) {
      if (s.ok()) RemoveAllLeftovers(env, path, target);
      return s;
    }
  }
  s = WriteInPlace(env, FolderOf(path), target, info, !existing, text, shown, again);
  if (s.ok()) RemoveAllLeftovers(env, path, target);
  return s;
}

// Unlike writing the settings file in place, which empties it first and so
// loses the old settings when a write fails part-way or the machine stops,
// the new contents go to a fresh file that replaces the settings file only
// once it is complete and on the device. Any failure leaves the old file as
// it was. Each save has a file of its own, held until it has replaced the
// settings file, so two saves at once leave the one or the other whole
// file; one that finds the other holding what it needs waits for it.
Status SaveText(Env* env, const std::string& path, std::string_view text,
                const SettingsSource& source) {
  for (int attempt = 1;; ++attempt) {
    bool again = false;
    const Status s = SaveTextOnce(env, path, text, source, &again);
    if (!again || attempt == kAttempts) return s;
    std::this_thread::sleep_for(kPause);
  }
}

// The load of `path`, from the side file beside it when `side_files` and a
// save that writes the file in place left one. *side tells which file was
// read, and whether its save is still at work (*side_held); *opened what it
// was.
Status ReadSettings(Env* env, TextFiles* files, const std::string& path, bool side_files,
                    SettingsControls* controls, std::string* side, bool* side_held, FileInfo* info,
                    FileInfo* opened) {
  if (!NameReachesSystem(path)) return Status::Error(Reason::kBadName, path);
  std::string target;
  Status s = FindTarget(env, path, &target, info);
  if (!s.ok()) return s;
  FileInfo side_info;
  if (side_files) *side = FindSideFile(env, FolderOf(path), &side_info);
  if (!side->empty()) return ReadLines(env, files, *side, side_info, controls, opened, side_held);
  if (info->kind == FileKind::kMissing) return Status::Error(Reason::kNotFound, path);
  return ReadLines(env, files, target, *info, controls, opened);
}

Status Load(const std::string& path, bool side_files, TextFiles* files, SettingsControls* controls,
            SettingsSource* source) {
  Env* env = files->env();
  std::string side;
  bool side_held = false;
  FileInfo info, opened;
  Status s;
  for (int attempt = 1;; ++attempt) {
    side.clear();
    s = ReadSettings(env, files, path, side_files, controls, &side, &side_held, &info, &opened);
    // Closed in every case, also when the opening failed (then it does
    // nothing), so that a bad file never keeps the channel busy.
    const Status closed = files->Close(kSettingsChannel);
    if (s.ok()) s = closed;
    // A save of another start of the program is writing the file, or has
    // just done so and taken its side file away: it is done in a moment.
    const bool gone = !side.empty() && s.reason() == Reason::kNotFound && s.path() == side;
    if (!(FileHeldByAnotherWriter(s) || gone) || attempt == kAttempts) break;
    std::this_thread::sleep_for(kPause);
  }
  SettingsSource from;
  if (opened.kind == FileKind::kRegular) {
    from.restored = true;
    // A side file holds the bytes of the file it stands for.
    from.file = side.empty() || info.kind != FileKind::kRegular ? opened : info;
  }
  if (source != nullptr) *source = from;
  // The file of a stopped save gets the settings whole again, and its side
  // file goes; a save still at work does that itself.
  if (!side.empty() && !side_held && s.ok()) {
    (void)SaveText(env, path, SettingsText(controls), from);
  }
  return s;
}

}  // namespace

Status LoadSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls,
                    SettingsSource* source) {
  return Load(app_dir + std::string(kSettingsFileName), true, files, controls, source);
}

Status LoadSettingsFile(const std::string& path, TextFiles* files, SettingsControls* controls,
                        SettingsSource* source) {
  return Load(path, false, files, controls, source);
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
