// tesora_window_bench: times a search through the real window, as a user
// sees it: from the answer to the nationwide confirmation to the moment the
// 検索完了 box is on the screen. A benchmark (bench/run.sh), not a test.
//
//   cd APP_DIR && QT_QPA_PLATFORM=offscreen tesora_window_bench [--sweep] RUNS WORD...
//
// APP_DIR is the folder the window starts in (it holds the data-set folder
// and gets the window's tesora.ini). The words (UTF-8, at most six) go into
// the word boxes, the nationwide box is ticked, and 検索実行 is clicked RUNS
// times after one warm-up search. Prints one line per search with the
// milliseconds from the answer to the box, then "median MS". The scan uses
// one thread per core the process may run on, as the window always does: pin
// it with taskset to time fewer.
//
// With --sweep, once the last box is answered, the result list is scrolled
// as a user goes through it, each step painted before the next: from the top
// to the bottom a page at a time, then along the first lines from the left
// to the right end (a page at a time, or a hundredth of the width when that
// is more). Prints "sweep-down STEPS MS" and "sweep-right STEPS MS", the
// whole sweep's milliseconds.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/qt/qt_front_end.h"
#include "frontend/qt/qt_text.h"
#include "frontend/qt/qt_window.h"
#include "platform/env.h"
#include "window/main_form.h"

namespace {

// Scrolls `bar` from its minimum to its maximum in steps of `step`, painting
// `list` after each; prints the steps and the milliseconds they took.
void Sweep(const char* name, QPlainTextEdit* list, QScrollBar* bar, int step) {
  bar->setValue(bar->minimum());
  list->viewport()->repaint();
  QElapsedTimer clock;
  clock.start();
  int steps = 0;
  step = std::max(step, 1);  // a bar without a page step still moves
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + step);
    list->viewport()->repaint();
    ++steps;
  }
  std::printf("%s %d %.1f\n", name, steps, static_cast<double>(clock.nsecsElapsed()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const bool sweep = argc > 1 && std::strcmp(argv[1], "--sweep") == 0;
  if (sweep) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 8) {
    std::fprintf(stderr, "usage: tesora_window_bench [--sweep] RUNS WORD...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  tesora::QtWindow window;
  tesora::MainForm form(tesora::Env::Default(), &window);
  tesora::QtFrontEnd front(&form, &window);
  front.SetFatalHandler([](const tesora::Status&) { QCoreApplication::exit(1); });

  QElapsedTimer clock;
  clock.start();
  qint64 answered = 0;
  std::vector<double> times;
  int searches = 0;
  bool failed = false;
  QAbstractButton* exec = qobject_cast<QAbstractButton*>(window.control("BUTTON_EXEC"));

  auto next_search = [&] {
    if (searches == runs + 1) {
      if (sweep) {
        auto* list = static_cast<QPlainTextEdit*>(window.control("ADDLIST"));
        QScrollBar* down = list->verticalScrollBar();
        QScrollBar* right = list->horizontalScrollBar();
        Sweep("sweep-down", list, down, down->pageStep());
        down->setValue(0);
        // The width is known for the lines laid out so far: the first ones.
        Sweep("sweep-right", list, right, std::max(right->pageStep(), right->maximum() / 100));
      }
      window.close();
      QCoreApplication::quit();
      return;
    }
    ++searches;
    exec->click();
  };
  window.SetMessageHook([&](QMessageBox* box) {
    if (box->button(QMessageBox::Yes) != nullptr) {
      // The nationwide confirmation: the time starts with the answer.
      answered = clock.nsecsElapsed();
      box->button(QMessageBox::Yes)->click();
      return;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed() - answered) / 1e6;
    if (box->text() != QStringLiteral("検索完了")) {
      std::fprintf(stderr, "unexpected box: %s\n", box->text().toUtf8().constData());
      failed = true;
    } else if (searches > 1) {
      times.push_back(ms);
      std::printf("%.1f\n", ms);
    }
    box->button(QMessageBox::Ok)->click();
    // The next search once the command has ended.
    QTimer::singleShot(0, [&] {
      if (failed) {
        window.close();
        QCoreApplication::exit(1);
      } else {
        next_search();
      }
    });
  });

  window.show();
  if (!front.Start().ok()) return 1;
  // START restores the settings first; the words and the tick come after it.
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 6; ++i) {
      std::string sjis;
      const QString word = i + 2 < argc ? QString::fromUtf8(argv[i + 2]) : QString();
      if (!tesora::ToSjis(word, &sjis)) {
        std::fprintf(stderr, "not Shift-JIS: %s\n", argv[i + 2]);
        QCoreApplication::exit(2);
        return;
      }
      char name[8];
      std::snprintf(name, sizeof name, "EDIT0%d", i + 1);
      (void)window.SetText(window.FindControl(name), sjis);
    }
    for (int i = 1; i <= 47; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "CHECK%02d", i);
      (void)window.SetCheck(window.FindControl(name), 0);
    }
    (void)window.SetCheck(window.FindControl("CHECK48"), 1);
    next_search();
  });
  const int status = app.exec();
  if (status != 0 || times.empty()) return status != 0 ? status : 1;
  std::sort(times.begin(), times.end());
  std::printf("median %.1f\n", times[(times.size() - 1) / 2]);
  return 0;
}
