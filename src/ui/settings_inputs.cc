#include "ui/settings_inputs.h"

#include "platform/text_file.h"
#include "settings/settings_file.h"
#include "ui/headless_window.h"
#include "ui/main_form.h"

namespace tesora {
namespace {

// Forwards to another Env, reading the file `path` wherever the settings
// reader asks for the settings file name on its own (an empty APP_DIR), so
// that a file of any name and place goes through the unchanged reader.
class RedirectEnv : public Env {
 public:
  RedirectEnv(Env* base, std::string path) : base_(base), path_(std::move(path)) {}

  Status OpenRead(const std::string& p, std::unique_ptr<ReadableFile>* f) override {
    return base_->OpenRead(Map(p), f);
  }
  Status OpenWrite(const std::string& p, std::unique_ptr<WritableFile>* f) override {
    return base_->OpenWrite(Map(p), f);
  }
  Status CheckWritable(const std::string& p) override { return base_->CheckWritable(Map(p)); }
  Status Rename(const std::string& from, const std::string& to) override {
    return base_->Rename(Map(from), Map(to));
  }
  Status Remove(const std::string& p) override { return base_->Remove(Map(p)); }
  Status CurrentFolder(std::string* folder) override { return base_->CurrentFolder(folder); }

 private:
  const std::string& Map(const std::string& p) const { return p == kSettingsFileName ? path_ : p; }
  Env* base_;
  std::string path_;
};

}  // namespace

WindowInputs InputsFromSettingsFile(Env* env, const std::string& path) {
  WindowInputs in;
  HeadlessWindow window;
  BoundControls bound;
  in.load = BindControlsAndFonts(&window, &bound);
  if (!in.load.ok()) return in;  // the fixed definition always binds

  RedirectEnv redirect(env, path);
  TextFiles files(&redirect);
  ControlSettings controls(&window, &bound);
  in.load = LoadSettings("", &files, &controls);

  for (int i = 0; i < kWordCount; ++i) in.words[i] = window.GetText(bound.Edit[i]);
  for (int i = 0; i < kFlagCount; ++i) in.flags[i] = window.GetCheck(bound.CHECK[i]);
  return in;
}

}  // namespace tesora
