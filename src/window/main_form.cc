#include "window/main_form.h"

#include <algorithm>

#include <cstdio>
#include <utility>

#include <tesora/config.h>

#include "platform/number_text.h"
#include "platform/path.h"
#include "platform/sjis.h"
#include "search/prefectures.h"
#include "search/result_text.h"
#include "window/search_command.h"
#include "window/window_def.h"

namespace tesora {
namespace {

constexpr double kControlFontHeight = 14;
constexpr double kHeaderFontHeight = 20;
constexpr int kPlaceX = 100;
constexpr int kPlaceY = 100;
constexpr const char kFormName[] = "MAINFORM";
// The result area's first text, UTF-8: it names the search's limit.
constexpr std::string_view kFirstListText =
    "ここに検索結果が表示されます・・・　検索限度は、最大1000件です";
static_assert(NumberMentions(kFirstListText, kMaxHits) == 1);

std::string Numbered(const char* prefix, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%02d", prefix, n);
  return name;
}

// Finds, binds and sets the font height of one control.
Status BindWithFont(WindowOps* ops, std::string_view name, double height, ControlId* id) {
  Status s = BindControl(ops, name, id);
  if (!s.ok()) return s;
  return ops->SetFontHeight(*id, height);
}

}  // namespace

Status BindControl(WindowOps* ops, std::string_view name, ControlId* id) {
  if (name.empty() || name.size() > kMaxControlName) {
    return Status::Error(Reason::kInvalidArgument, name);
  }
  *id = ops->FindControl(name);
  if (*id == kNoControl) return Status::Error(Reason::kNotFound, name);
  return Status::Ok();
}

Status BindControlsAndFonts(WindowOps* ops, BoundControls* b) {
  Status s = BindControl(ops, kFormName, &b->MAINFORM);
  for (int i = 1; s.ok() && i <= kWordCount; ++i) {
    s = BindWithFont(ops, Numbered("Edit", i), kControlFontHeight, &b->Edit[i - 1]);
  }
  for (int i = 1; s.ok() && i <= kFlagCount; ++i) {
    s = BindWithFont(ops, Numbered("CHECK", i), kControlFontHeight, &b->CHECK[i - 1]);
  }
  const std::pair<const char*, ControlId*> rest[] = {
      {"ADDLIST", &b->ADDLIST},
      {"BUTTON_CLS1", &b->BUTTON_CLS1},
      {"BUTTON_CLS2", &b->BUTTON_CLS2},
      {"BUTTON_CLS3", &b->BUTTON_CLS3},
      {"BUTTON_EXEC", &b->BUTTON_EXEC},
      {"TEXT1", &b->TEXT1},
      {"TEXT2", &b->TEXT2},
      {"TEXT3", &b->TEXT3},
  };
  for (const auto& [name, id] : rest) {
    if (!s.ok()) break;
    double height = (id == &b->TEXT3) ? kHeaderFontHeight : kControlFontHeight;
    s = BindWithFont(ops, name, height, id);
  }
  return s;
}

// The settings file holds one line per word box and per check box.
static_assert(kWordBoxes == kWordCount && kCheckBoxes == kFlagCount);

std::string ControlSettings::GetWord(int box) {
  if (box < 1 || box > kWordCount) return {};
  return ops_->GetText(bound_->Edit[box - 1]);
}

void ControlSettings::SetWord(int box, std::string_view text) {
  if (box < 1 || box > kWordCount) return;
  // A bound edit box takes any text (SetText fails only for an unknown
  // control), and restoring a word has no failure of its own.
  (void)ops_->SetText(bound_->Edit[box - 1], text);
}

int ControlSettings::GetCheck(int box) {
  if (box < 1 || box > kFlagCount) return kUnchecked;
  return ops_->GetCheck(bound_->CHECK[box - 1]);
}

Status ControlSettings::SetCheck(int box, int state) {
  if (box < 1 || box > kFlagCount) return Status::Error(Reason::kInvalidArgument);
  return ops_->SetCheck(bound_->CHECK[box - 1], state);
}

std::optional<std::string> AppDirFor(Env* env) {
  // The folder is taken as the system gives it. An absolute path begins and,
  // with its separator, ends in '/', so there are no blanks at its ends to
  // trim, and no file name is looked for in it: a folder that happens to be
  // named like the placeholder the Windows call resolves is a folder like any
  // other.
  std::string folder;
  if (!env->CurrentFolder(&folder).ok() || folder.empty()) return std::nullopt;
  if (!EndsInSeparator(folder)) folder += Env::kSeparator;
  // A longer folder would not leave room in the path buffer for a file name.
  if (folder.size() > kMaxAppDirBytes) return std::nullopt;
  return folder;
}

std::string FatalMessage(const Status& fatal) {
  // The two lines are parted by a CR byte alone, as in the search command's
  // confirmation.
  std::string text = Sjis("予期しないエラーのため終了します。") + "\r" + Sjis("エラー番号 ") +
                     std::to_string(fatal.error_number());
  if (!fatal.path().empty()) text += Sjis("：") + fatal.path();
  return text;
}

std::string ScanProgressText(const ScanProgress& progress) {
  const int code = progress.code.load();
  std::string text = Sjis("検索中：");
  if (code >= 1 && code <= kPrefectureCount) text += Sjis(PrefectureByCode(code).name);
  // The share of the bytes; of the files when they are all empty. A file
  // that grew since the scan began may take it past 100: it stops there.
  const uint64_t bytes = progress.bytes.load();
  const int files = progress.files.load();
  const uint64_t share =
      bytes > 0 ? std::min<uint64_t>(100, progress.bytes_read.load() * 100 / bytes)
      : files > 0
          ? static_cast<uint64_t>(std::clamp(progress.files_done.load() * 100 / files, 0, 100))
          : 0;
  return text + Sjis("　") + std::to_string(progress.files_done.load()) + "/" +
         std::to_string(files) + Sjis("　") + std::to_string(share) + "%" + Sjis("　") +
         std::to_string(progress.hits.load()) + Sjis("件");
}

MainForm::MainForm(Env* env, WindowOps* ops)
    : env_(env), ops_(ops), files_(env), settings_(ops, &bound_) {
  queue_.Post({kFormName, "START"});
}

MainForm::~MainForm() {
  files_.CloseAll();
}

Status MainForm::Startup() {
  if (phase_ != Phase::kCreated) return Status::Error(Reason::kInvalidArgument);
  Status s = BindControlsAndFonts(ops_, &bound_);
  if (!s.ok()) {
    End();
    return s;
  }
  DATA_FOLDER = kDataFolder;
  phase_ = Phase::kRunning;
  return Status::Ok();
}

bool MainForm::Post(std::string_view control, std::string_view event) {
  if (phase_ == Phase::kEnded) return false;
  Event e{std::string(control), std::string(event)};
  // The window raises START once, which the constructor queued, and END is
  // handled by Close, never through the queue.
  const std::string handler = e.HandlerName();
  const std::string form = kFormName;
  if (handler == form + "_START" || handler == form + "_END") return false;
  return queue_.Post(std::move(e));
}

MainForm::Handler MainForm::HandlerFor(const std::string& name) {
  static const std::pair<const char*, Handler> kHandlers[] = {
      {"MAINFORM_START", &MainForm::MAINFORM_START}, {"BUTTON_EXEC_ON", &MainForm::BUTTON_EXEC_ON},
      {"BUTTON_CLS1_ON", &MainForm::BUTTON_CLS1_ON}, {"BUTTON_CLS2_ON", &MainForm::BUTTON_CLS2_ON},
      {"BUTTON_CLS3_ON", &MainForm::BUTTON_CLS3_ON},
  };
  for (const auto& [handler_name, handler] : kHandlers) {
    if (name == handler_name) return handler;
  }
  return nullptr;
}

Status MainForm::RunPending() {
  if (phase_ != Phase::kRunning || in_handler_) return Status::Ok();
  while (phase_ == Phase::kRunning) {
    std::optional<Event> e = queue_.Take();
    if (!e) break;
    Handler handler = HandlerFor(e->HandlerName());
    if (handler == nullptr) continue;  // no handler: ignored
    in_handler_ = true;
    Status s = (this->*handler)();
    in_handler_ = false;
    if (!s.ok()) {
      End();
      return s;
    }
    if (close_requested_) Close();
  }
  return Status::Ok();
}

Status MainForm::RunWhileDelivering(const std::function<bool()>& deliver) {
  Status s = RunPending();
  while (s.ok() && phase_ == Phase::kRunning && deliver()) s = RunPending();
  return s;
}

void MainForm::Close() {
  if (phase_ == Phase::kEnded) return;
  if (in_handler_) {
    close_requested_ = true;
    return;
  }
  // Before Startup the controls are not bound and no handler has run: the
  // window goes without saving anything.
  if (phase_ == Phase::kRunning) MAINFORM_END();
  End();
}

// The box carries the program's name as its title, as an error the program
// did not foresee is not one of the search command's questions.
void MainForm::ShowFatal(const Status& fatal) {
  WriteError("tesora: " + fatal.ToString() + "\n");
  ops_->ShowMessage(Sjis("テソラ"), FatalMessage(fatal), MessageButtons::kOk,
                    MessageIcon::kWarning);
}

void MainForm::WriteError(std::string_view line) {
  if (error_output_) {
    error_output_(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void MainForm::End() {
  phase_ = Phase::kEnded;
  close_requested_ = false;
  queue_.Clear();
  files_.CloseAll();
}

Status MainForm::MAINFORM_START() {
  Status s = ops_->SetText(bound_.MAINFORM, Sjis("電話帳検索「テソラ：ライセンス版」"));
  // The blank before DATA_FOLDER, the one after 年度 and the last are
  // full-width; the two between 電, 話 and 帳 are half-width.
  if (s.ok()) s = ops_->SetText(bound_.TEXT3, Sjis("　") + DATA_FOLDER + Sjis("年度　電 話 帳　"));
  if (s.ok()) {
    s = ops_->SetText(bound_.ADDLIST, Sjis(kFirstListText));
  }
  if (!s.ok()) return s;

  APP_DIR = AppDirFor(env_);

  // Failures of the restore are silent; what it applied before one stays.
  if (APP_DIR) (void)LoadSettings(*APP_DIR, &files_, &settings_, &settings_source_);

  ops_->MoveTo(kPlaceX, kPlaceY);
  return Status::Ok();
}

void MainForm::MAINFORM_END() {
  // Without APP_DIR nothing is saved: the folder is unusable, or the window
  // closed before MAINFORM_START restored the user's settings into the
  // controls, which would otherwise be saved over them. Failures of the save
  // are silent, and the program ends as usual.
  if (APP_DIR) (void)SaveSettings(*APP_DIR, &files_, &settings_, settings_source_);
}

void MainForm::WORK_SET() {
  for (int i = 0; i < kWordCount; ++i) SEARCH_WORD[i] = ops_->GetText(bound_.Edit[i]);
  for (int i = 0; i < kFlagCount; ++i) PREF_FLAG[i] = ops_->GetCheck(bound_.CHECK[i]);
}

Status MainForm::BUTTON_EXEC_ON() {
  const std::string title = Sjis(kSearchBoxTitle);
  WORK_SET();

  if (const SearchRefusal refusal = RefusalOf(SEARCH_WORD, PREF_FLAG);
      refusal != SearchRefusal::kNone) {
    ops_->ShowMessage(title, Sjis(RefusalText(refusal)), MessageButtons::kOk,
                      MessageIcon::kWarning);
    return Status::Ok();
  }

  if (PREF_FLAG[kNationwideFlag - 1] != 0 &&
      ops_->ShowMessage(title, Sjis(kNationwideQuestion), MessageButtons::kYesNo,
                        MessageIcon::kInformation) != MessageAnswer::kYes) {
    return Status::Ok();
  }

  // From here on a failure of the scan or of showing its result ends in the
  // failure box, with the list as it was.
  // Without APP_DIR no data file has a name: the search fails as on its
  // first file, which would be too long a name to open.
  ResultText result;
  if (APP_DIR) {
    ScanRequest request;
    request.words = SEARCH_WORD;
    request.flags = PREF_FLAG;
    request.data_folder = *APP_DIR + DATA_FOLDER;  // APP_DIR ends in its separator
    if (scan_runner_) {
      scan_runner_(request, &files_, &result);
    } else {
      RunScan(request, &files_, &result);
    }
  } else {
    result.OnFailure(Status::Error(Reason::kBadName));
  }
  Status s = result.failure();
  if (s.ok()) s = ops_->SetText(bound_.ADDLIST, result.text());
  if (s.ok()) {
    ops_->MarkWords(bound_.ADDLIST, SEARCH_WORD, result.hits());
    ops_->ShowMessage(title, Sjis(kSearchDoneText), MessageButtons::kOk, MessageIcon::kNone);
  } else {
    // The box's text is fixed and names no file: the cause goes to the
    // error output, so that a user can find it.
    WriteError("tesora: search failed: " + s.ToString() + "\n");
    ops_->ShowMessage(title, Sjis(kSearchFailedText), MessageButtons::kOk, MessageIcon::kError);
  }
  return Status::Ok();
}

Status MainForm::BUTTON_CLS1_ON() {
  for (ControlId id : bound_.Edit) {
    Status s = ops_->SetText(id, "");
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status MainForm::BUTTON_CLS2_ON() {
  for (ControlId id : bound_.CHECK) {
    Status s = ops_->SetCheck(id, kUnchecked);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status MainForm::BUTTON_CLS3_ON() {
  return ops_->SetText(bound_.ADDLIST, "");
}

}  // namespace tesora
