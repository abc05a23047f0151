/*
 * Applies a settings file to a temporary window and reads the outcome back; the controls must be
 * bound before the loader can write to them.
 */
#include "window/settings_inputs.h"

#include "platform/text_file.h"
#include "settings/settings_file.h"
#include "window/headless_window.h"
#include "window/main_form.h"

namespace tesora {

WindowInputs InputsFromSettingsFile(Env* env, const std::string& path) {
  WindowInputs in;
  HeadlessWindow window;
  BoundControls bound;
  in.load = BindControlsAndFonts(&window, &bound);
  if (!in.load.ok()) return in;  // the fixed definition always binds

  TextFiles files(env);
  ControlSettings controls(&window, &bound);
  in.load = LoadSettingsFile(path, &files, &controls);

  // Also runs after a failed load, which keeps the values applied before the stop.
  for (int i = 0; i < kWordCount; ++i) in.words[i] = window.GetText(bound.Edit[i]);
  for (int i = 0; i < kFlagCount; ++i) in.flags[i] = window.GetCheck(bound.CHECK[i]);
  return in;
}

}  // namespace tesora
