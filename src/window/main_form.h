// MainForm: the program's state and its six handlers over an Env and a
// WindowOps, without any toolkit. A front end is thin:
//
//   QtWindow window(MainFormDefinition());      // widgets built from the table, WindowOps
//   MainForm form(Env::Default(), &window);     // queues MAINFORM START
//   Status s = form.Startup();                  // bind controls, set fonts, DATA_FOLDER
//   if (!s.ok()) { form.ShowFatal(s); return 1; }
//   s = form.RunPending();                      // runs MAINFORM_START
//   ...
//   on a click:  form.Post("BUTTON_EXEC", "ON"); s = form.RunPending();
//   on close:    form.Close();                  // MAINFORM_END once, then ended
//   a non-ok Status from RunPending is fatal: ShowFatal, then exit without Close.
//
// The run loop: events wait first in, first out, 64 at most (a 65th is
// dropped and Post returns false); each reaches the handler named CONTROL_EVENT
// in capitals, and events without a handler are ignored. A handler is never
// entered while another runs: a Post made during a handler (from inside a
// message box, say) only queues, and RunPending called then returns at once;
// the outer RunPending takes the event after the running handler returns.
//
// A MainForm and its WindowOps are used on one thread, the user-interface
// thread; only a scan runner (SetScanRunner) runs the scan on another while
// that thread waits for it, and the scan touches neither.
//
// Tests run the same object on FakeEnv and HeadlessWindow.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/current_folder.h"
#include "platform/env.h"
#include "platform/status.h"
#include "platform/text_file.h"
#include "search/scan.h"
#include "settings/settings_file.h"
#include "window/controls.h"
#include "window/event_queue.h"

namespace tesora {

// The bindings of the start-up step: one per control, under its own name.
struct BoundControls {
  ControlId MAINFORM = kNoControl;
  std::array<ControlId, kWordCount> Edit{};   // Edit01 .. Edit06
  std::array<ControlId, kFlagCount> CHECK{};  // CHECK01 .. CHECK48
  ControlId ADDLIST = kNoControl;
  ControlId BUTTON_CLS1 = kNoControl;
  ControlId BUTTON_CLS2 = kNoControl;
  ControlId BUTTON_CLS3 = kNoControl;
  ControlId BUTTON_EXEC = kNoControl;
  ControlId TEXT1 = kNoControl;
  ControlId TEXT2 = kNoControl;
  ControlId TEXT3 = kNoControl;
};

// Finds the control `name` for binding. A name longer than kMaxControlName
// fails with kInvalidArgument, a name the window lacks with kNotFound; the
// Status names the control. Both are fatal at start-up.
Status BindControl(WindowOps* ops, std::string_view name, ControlId* id);

// The start-up binding and font step: binds MAINFORM (its font unchanged),
// then in this order Edit01..Edit06, CHECK01..CHECK48, ADDLIST, BUTTON_CLS1,
// BUTTON_CLS2, BUTTON_CLS3, BUTTON_EXEC, TEXT1, TEXT2, TEXT3: find, bind, font
// height 14 (TEXT3 20). The first failure is returned and is fatal.
Status BindControlsAndFonts(WindowOps* ops, BoundControls* bound);

// The settings file's view of the window: word box I is Edit0I, check box I
// is CHECK(I), through the control operations.
class ControlSettings : public SettingsControls {
 public:
  ControlSettings(WindowOps* ops, const BoundControls* bound) : ops_(ops), bound_(bound) {}
  std::string GetWord(int box) override;
  void SetWord(int box, std::string_view text) override;
  int GetCheck(int box) override;
  Status SetCheck(int box, int state) override;

 private:
  WindowOps* ops_;
  const BoundControls* bound_;
};

// APP_DIR, the folder against which the program resolves its files: the
// absolute current folder with a '/' at its end ("/" for the root), or
// nothing when that is longer than kMaxAppDirBytes (platform/current_folder.h:
// the folder's name is that of a placeholder file in it, which must fit a path
// buffer) or the current folder cannot be read. Without APP_DIR every use of
// it fails in order: no settings are restored or saved, and every search fails
// as on its first file.
std::optional<std::string> AppDirFor(Env* env);

// The text of a fatal error for the front end's warning box, Shift-JIS: that
// the program ends, the error number and the path or control name the error
// concerns ("予期しないエラーのため終了します。" CR "エラー番号 63：EDIT07").
std::string FatalMessage(const Status& fatal);

// What a front end whose window paints during a search shows once the scan
// has taken longer than kProgressDelayMs, and refreshes while it runs:
// "検索中：東京　12/47　28%　123件" (searching: the prefecture being read, the
// files read of those selected, the share of their bytes read, the lines
// found so far), Shift-JIS. The share moves inside a large file as well.
inline constexpr int kProgressDelayMs = 1000;
std::string ScanProgressText(const ScanProgress& progress);

class MainForm {
 public:
  // Queues MAINFORM START, as creating the window does. Neither pointer is owned.
  MainForm(Env* env, WindowOps* ops);
  // Closes any file still open, as ending the program does. Does not run
  // MAINFORM_END: only Close does.
  ~MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // The main sequence before the run loop: the binding and font step, then
  // DATA_FOLDER. A failure is fatal: the form has ended and the front end
  // shows it and exits.
  Status Startup();

  // Queues an event of a control. False when it was dropped: 64 already wait,
  // or the form has ended. The window's START and END events are never
  // queued (false): the constructor queues the one START, and closing goes
  // through Close.
  bool Post(std::string_view control, std::string_view event);

  // Runs the waiting events one after another until none is left. Returns at
  // once while a handler runs, and before Startup. A non-ok Status is a
  // failure the handler did not recover from, which is fatal: the form has
  // ended (pending events dropped, files closed, MAINFORM_END not run).
  Status RunPending();

  // The window closes: runs MAINFORM_END directly, not through the queue,
  // once; then the form has ended: waiting events are dropped and any open
  // file is closed. Asked for while a handler runs, it takes effect when that
  // handler has returned. Does nothing once the form has ended. Before
  // MAINFORM_START has run, MAINFORM_END saves nothing: the controls do not
  // hold the user's settings yet.
  void Close();

  // For a front end that delivers the user's input it held before a close
  // (HeldInput) and then closes: runs the waiting events, then for as long as
  // `deliver` delivers input (true: it delivered some, up to the first that
  // queued an event), the events that input queued, so that each is handled
  // before the input after it. Stops at the first failure, which is fatal
  // (as from RunPending), or when the form has ended.
  Status RunWhileDelivering(const std::function<bool()>& deliver);

  bool ended() const { return phase_ == Phase::kEnded; }
  size_t pending() const { return queue_.size(); }

  // How the search command runs the scan. By default it calls RunScan on the
  // calling thread; a front end that keeps its window painted during a long
  // search installs a runner that runs the scan elsewhere and waits for it
  // (taking no input meanwhile), and may show its progress. The runner must
  // run RunScan with the request, the files and the sink it is given, and
  // return once the scan has ended.
  using ScanRunner =
      std::function<void(const ScanRequest& request, TextFiles* files, ScanSink* sink)>;
  void SetScanRunner(ScanRunner runner) { scan_runner_ = std::move(runner); }

  // Where the form says in full what its boxes say in short: why a search
  // failed, beside the failure box, whose text names no file, and a fatal
  // error (ShowFatal). One line, "tesora: " and the failure (the file, the
  // reason and its number), ending in '\n'. Standard error by default.
  using ErrorOutput = std::function<void(std::string_view line)>;
  void SetErrorOutput(ErrorOutput output) { error_output_ = std::move(output); }

  // A fatal error (from Startup, RunPending or RunWhileDelivering): writes
  // the Status in full to the error output and shows FatalMessage in a
  // warning box owned by the window. The form has ended; the front end then
  // ends the program at once, without Close.
  void ShowFatal(const Status& fatal);

  // Shared values (read-only outside the handlers). APP_DIR is unset until
  // MAINFORM_START has run, and for good when the folder is unusable.
  const std::optional<std::string>& app_dir() const { return APP_DIR; }
  const std::string& data_folder() const { return DATA_FOLDER; }
  const Words& search_word() const { return SEARCH_WORD; }
  const Flags& pref_flag() const { return PREF_FLAG; }

 private:
  enum class Phase {
    kCreated,  // START queued, controls not bound yet
    kRunning,  // bound; the run loop takes events
    kEnded,    // closed or stopped by a fatal error; nothing runs any more
  };
  using Handler = Status (MainForm::*)();

  // The handler named `name` ("BUTTON_EXEC_ON"), or nullptr.
  static Handler HandlerFor(const std::string& name);
  void End();
  void WriteError(std::string_view line);

  // The handlers of the window's events, and the procedure that fills the
  // working arrays. A non-ok Status is a failure the handler does not recover
  // from (fatal); the failures it expects it handles itself.
  Status MAINFORM_START();
  void MAINFORM_END();
  Status BUTTON_EXEC_ON();
  Status BUTTON_CLS1_ON();
  Status BUTTON_CLS2_ON();
  Status BUTTON_CLS3_ON();
  void WORK_SET();

  Env* env_;
  WindowOps* ops_;
  TextFiles files_;  // channel 1 is every file's channel
  EventQueue queue_;
  BoundControls bound_;
  ControlSettings settings_;
  SettingsSource settings_source_;  // what start-up restored, for the save at close
  Phase phase_ = Phase::kCreated;
  bool in_handler_ = false;
  bool close_requested_ = false;
  ScanRunner scan_runner_;
  ErrorOutput error_output_;

  std::string DATA_FOLDER;
  std::optional<std::string> APP_DIR;
  Words SEARCH_WORD;
  Flags PREF_FLAG{};
};

}  // namespace tesora
