// What a settings file puts into the window: the six words and 48 check
// states a search would take after a start-up that restored this file.
//
//   WindowInputs in = InputsFromSettingsFile(Env::Default(), "/home/u/tesora.ini");
//   ScanRequest req{in.words, in.flags, folder};   // as if the window had been used
//   if (!in.load.ok()) ...   // why the restore stopped early (start-up says nothing)
//
// The file is applied to a HeadlessWindow built from the window definition,
// through the same settings reader and control operations as at start-up,
// and the values are read back as the search command reads them: a box the
// file sets to 2 reads back as 1 (ReportedCheckState), lines after a failure
// leave their controls as defined (empty, not ticked).
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/status.h"
#include "search/request.h"

namespace tesora {

struct WindowInputs {
  Words words;    // Edit01 .. Edit06
  Flags flags{};  // CHECK01 .. CHECK48, 0 or 1
  Status load;    // the settings reader's result; ok when all 54 lines applied
};

// `path` may have any name; it is read in place of APP_DIR + "tesora.ini",
// under the same name rules (NameReachesSystem, text_file.h).
WindowInputs InputsFromSettingsFile(Env* env, const std::string& path);

}  // namespace tesora
