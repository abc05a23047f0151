#include "settings/settings_file.h"

#include <string>

#include "platform/number_text.h"

namespace tesora {
namespace {

// The file the new settings are written to before they replace the old file.
// It lies in the same folder, so the replacement is a rename within one file
// system, and its name is as long as the settings file's, so that a folder
// whose settings path fits the name limit fits it for the temporary too.
constexpr std::string_view kTempFileName = "tesora.tmp";
static_assert(kTempFileName.size() == kSettingsFileName.size());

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

// Lines 1..6 into the word boxes, lines 7..54 into the check boxes, each
// applied before the next line is read.
Status ReadLines(const std::string& path, TextFiles* files, SettingsControls* controls) {
  Status s = files->Open(kSettingsChannel, path, OpenMode::kRead);
  if (!s.ok()) return s;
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

// The 54 lines, one Write each.
Status WriteLines(TextFiles* files, SettingsControls* controls) {
  Status s;
  for (int box = 1; box <= kWordBoxes; ++box) {
    std::string line(WordValue(controls->GetWord(box)));
    line.append(kCrLf);
    if (!(s = files->Write(kSettingsChannel, line)).ok()) return s;
  }
  for (int box = 1; box <= kCheckBoxes; ++box) {
    if (!(s = files->Write(kSettingsChannel, CheckLine(controls->GetCheck(box)))).ok()) return s;
  }
  return Status::Ok();
}

}  // namespace

Status LoadSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls) {
  return LoadSettingsFile(app_dir + std::string(kSettingsFileName), files, controls);
}

Status LoadSettingsFile(const std::string& path, TextFiles* files, SettingsControls* controls) {
  const Status s = ReadLines(path, files, controls);
  // Closed in every case, also when the opening failed (then it does
  // nothing), so that a bad file never keeps the channel busy.
  const Status closed = files->Close(kSettingsChannel);
  return s.ok() ? closed : s;
}

// Unlike writing the settings file in place, which empties it first and so
// loses the old settings when a write fails part-way, the new contents go to
// a temporary file that replaces the settings file only once it is complete
// and on the device. Any failure leaves the old file as it was.
Status SaveSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls) {
  const std::string path = app_dir + std::string(kSettingsFileName);
  const std::string temp = app_dir + std::string(kTempFileName);
  Env* env = files->env();

  // A read-only (or locked) settings file is not replaced: the rename would
  // get past the file's own protection, so it is asked about first.
  Status s = env->CheckWritable(path);
  if (!s.ok()) return s;

  // When the opening fails the temporary is not ours (it may be another
  // instance's, still being written), so it is left alone, and so is the
  // channel, which may be held by someone else.
  s = files->Open(kSettingsChannel, temp, OpenMode::kWrite);
  if (!s.ok()) return s;

  s = WriteLines(files, controls);
  if (s.ok()) {
    s = files->Close(kSettingsChannel, CloseMode::kDurable);
  } else {
    (void)files->Close(kSettingsChannel);
  }
  if (s.ok()) s = env->Rename(temp, path);
  if (!s.ok()) (void)env->Remove(temp);
  return s;
}

}  // namespace tesora
