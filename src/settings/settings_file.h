// The settings file: the six search words and the 48 check states, kept from
// one run to the next in APP_DIR + "tesora.ini".
//
//   class MyControls : public SettingsControls { ... };   // maps onto the window
//   SettingsSource source;
//   LoadSettings(app_dir, &files, &controls, &source);   // at start-up; failures are silent
//   SaveSettings(app_dir, &files, &controls, source);    // at close; failures are silent
//
// Both return a Status so that tests can see why they stopped; the window
// ignores it. Format: 54 lines, CR LF after each, one 0x1A at the end.
// Lines 1..6 are the word boxes byte for byte; lines 7..54 the check boxes
// 1..48, each written as " 0 " or " 1 " (a number with a blank before and after).
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/text_file.h"

namespace tesora {

inline constexpr std::string_view kSettingsFileName = "tesora.ini";
inline constexpr int kSettingsChannel = 1;
inline constexpr int kWordBoxes = 6;    // lines 1..6
inline constexpr int kCheckBoxes = 48;  // lines 7..54

// What the settings file reads from and writes to: the window's word boxes
// (1..6) and check boxes (1..48). Not copied: it stands for the controls. It
// is called only on the thread that runs LoadSettings or SaveSettings (the
// window's user-interface thread) and need not be safe for use from two
// threads at once.
class SettingsControls {
 public:
  SettingsControls() = default;
  virtual ~SettingsControls() = default;
  SettingsControls(const SettingsControls&) = delete;
  SettingsControls& operator=(const SettingsControls&) = delete;
  virtual std::string GetWord(int box) = 0;
  virtual void SetWord(int box, std::string_view text) = 0;
  virtual int GetCheck(int box) = 0;
  // Fails with kInvalidArgument for a state other than 0, 1 or 2. Raises no event.
  virtual Status SetCheck(int box, int state) = 0;
};

// What the settings were restored from: the file the load read, as it was
// then. The save shows the settings to no one that file did not show them to
// (FileAccess): a file it writes that is not that file gets no wider mode,
// and one that someone else owns who could not read that file is not
// written. The window keeps it from start-up to close.
struct SettingsSource {
  bool restored = false;  // a file was opened and read, some of it at least
  FileInfo file;
};

// Reads the file line by line and applies each line to its control before the
// next is read, so a failure leaves every earlier line applied. Channel
// kSettingsChannel is free again when it returns. A symbolic link named
// tesora.ini leads to the file it stands for only when it is the user's own
// or the administrator's, and a file with other hard links is read only in a
// folder that no other user may write: anything else is refused
// (kAccessRefused) and nothing restored, as for an unreadable file. When a
// save that wrote the file in place was stopped part-way, the file may be
// torn: the new bytes it kept beside it are restored instead, and written to
// the file whole (SaveSettings) before the load returns. `source`, where
// given, receives what was read.
Status LoadSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls,
                    SettingsSource* source = nullptr);

// The same for a settings file of any name: reads `path` in place of
// app_dir + "tesora.ini" (for tools that take a settings file as input),
// by the same rules of links and hard links.
Status LoadSettingsFile(const std::string& path, TextFiles* files, SettingsControls* controls,
                        SettingsSource* source = nullptr);

// Writes the 54 lines to a fresh file in the settings file's folder and puts
// it in the settings file's place only once every byte is written and on the
// device, with the old file's mode, owner and group (narrowed to `source`,
// above). A symbolic link named tesora.ini (the user's own, or the
// administrator's) is saved through: the file it leads to is replaced, and
// the link stays. A file with other hard links (in a folder no other user may
// write), one whose owner or group a new file cannot be given, one in a
// folder that takes no new file while the file may be written, and a missing
// one whose fresh file's name the system would refuse (in a folder of a long
// name) are written in place instead: the new bytes go over the old ones,
// first kept in a file of their own beside tesora.ini where its folder
// allows, so that a stop part-way leaves the old file or, at the next start,
// the new one. A folder, FIFO or device of that name, a read-only or locked
// file, a link that someone else owns and a hard-linked file in a folder
// others may write are left alone (kAccessRefused). On any failure the fresh
// file is removed and the old file is left as it was. A save that another
// save holds off (a file it holds, a fresh file it took away) tries again a
// few times. A successful save removes the fresh files that ended saves left
// behind (Env::RemoveLeftover).
Status SaveSettings(const std::string& app_dir, TextFiles* files, SettingsControls* controls,
                    const SettingsSource& source = {});

// Converts one check line to a number: leading blanks skipped; a decimal with
// optional fraction and E or D exponent, &H hexadecimal or &O octal; anything
// else gives 0; rounded with halves away from zero. Fails with kOverflow for a
// value too large to represent or outside the signed 32-bit range.
Status ParseCheckLine(std::string_view line, int* value);

}  // namespace tesora
