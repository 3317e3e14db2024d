// Speed of saving on the weighing screen: tickets entered through the
// screen's controller as an operator enters them (Add, the codes, Gross,
// Tare), over ticket tables that already hold 20,000 tickets with 40,000
// lines. Each Save is timed from the button to the next display, with every
// sync to disk that saving does. Then a second line is saved on each ticket
// (Append line). Prints "name count milliseconds" (the time of all saves),
// and each save's median and slowest time on stderr.
//
// Usage: save_bench [folder]  (default: a fresh folder under the system temp
// folder, removed afterwards). WB_BENCH_SAVES: tickets saved (default 100);
// WB_BENCH_SCALE (a fraction) shrinks the tickets already there.
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "../common/installation_run.h"
#include "codes/codes.h"
#include "data/runtime.h"
#include "kit/fakes.h"
#include "shell/password.h"
#include "weighing/weighing_entries.h"
#include "weighing/weighing_screen.h"

namespace {

using namespace wb::weighing;

// Every code typed exists, so the picker never opens.
struct NoPicker : wb::codes::CodesUi {
  void runPicker(wb::codes::PickerController&) override { std::fprintf(stderr, "the picker opened\n"); }
  void runEditor(wb::codes::EditorController&) override {}
  void runPassword(wb::codes::PasswordController&) override {}
  void runPermission(wb::codes::PermissionController&) override {}
  void showLegend() override {}
};

// The weight dialog accepting the next weight of the queue at once.
struct QueuedWeights : WeightReader {
  std::deque<double> weights;
  void READW(int n, wb::indicator::WeightReceiver& r) override {
    if (!weights.empty()) {
      const double w = weights.front();
      weights.pop_front();
      if (n == 1) {
        r.storeGross(w, w - r.CDTARE());
        r.focusTare();
      } else {
        r.storeTare(w, r.CDGROSS() - w);
        r.focusSave();
      }
      r.enableSave();
      r.setWeightRead();
    }
    r.enableCancel();
  }
};

struct Timings {
  std::vector<double> ms;
  void print(const char* name) {
    double total = 0;
    for (double m : ms) total += m;
    wbbench::report(name, static_cast<long>(ms.size()), total);
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    if (!s.empty())
      std::fprintf(stderr, "%s: mean %.1f ms, median %.1f ms, slowest %.1f ms per save\n", name,
                   total / static_cast<double>(s.size()), s[s.size() / 2], s.back());
  }
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using clock_type = std::chrono::steady_clock;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the set-up tool draws the button pictures
  const bool own = argc < 2;
  const fs::path dir = wbbench::workFolder("save_bench", own ? nullptr : argv[1]);
  const double scale = wbbench::scale();
  const long before = std::max<long>(1, static_cast<long>(20000 * scale));
  const long saves = std::getenv("WB_BENCH_SAVES") ? std::atol(std::getenv("WB_BENCH_SAVES")) : 100;

  wbbench::QuietMessages messages;
  wb::Runtime rt(messages);
  if (!wbbench::prepareInstallation(rt, dir.string(), before)) return 1;
  wb::dbf::Workspace& ws = rt.tables();

  NoPicker pickerUi;
  wb::kit::FakeBeeper beeper;
  wb::codes::Codes codes{rt, pickerUi, beeper, wb::HashCost::Minimal};
  CodesPicker picker{codes};
  QueuedWeights weights;
  wb::kit::FakeClock clock;
  clock.date = {2026, 3, 1};
  WeighingScreen screen(ScreenServices{rt, picker, weights, clock, nullptr}, 6);
  if (!screen.open()) return 4;
  screen.TRDISP();
  auto type = [&](const char* field, const std::string& text) {
    screen.setText(field, text);
    return screen.leaveField(field);
  };

  Timings tickets, lines;
  std::fprintf(stderr, "saving %ld tickets\n", saves);
  for (long i = 1; i <= saves; ++i) {
    clock.time = {8 + static_cast<int>(i / 3600) % 12, static_cast<int>(i / 60) % 60, static_cast<int>(i % 60)};
    screen.pressButton(kAdd);
    if (screen.step() != 1 || !type("CIDCODE", "NEW " + std::to_string(i)) || !type("CCARTYPE", "6W") ||
        !type("CCOMPANY", "C001") || !type("CSUBCON", "S01") || !type("CPRODUCT", "P01"))
      return 5;
    weights.weights = {30000.0 + static_cast<double>(i), 12000};
    screen.pressButton(kGross);
    screen.pressButton(kTare);
    auto t0 = clock_type::now();
    screen.pressButton(kSave);
    tickets.ms.push_back(wbbench::msSince(t0));
    if (screen.step() != 0) return 6;

    screen.pressButton(kAppendLine);
    if (screen.step() != 3 || !type("CPRODUCT", "P02")) return 7;
    weights.weights = {25000.0 + static_cast<double>(i), 11000};
    screen.pressButton(kGross);
    screen.pressButton(kTare);
    t0 = clock_type::now();
    screen.pressButton(kSave);
    lines.ms.push_back(wbbench::msSince(t0));
    if (screen.step() != 0) return 8;
  }
  std::fprintf(stderr, "saved\n");
  tickets.print("ticket_save");
  lines.print("line_save");
  const long headers = ws.area(wb::kWDataAlias)->recCount(), details = ws.area(wb::kDetailAlias)->recCount();
  screen.close();
  ws.closeAll();
  if (headers != before + saves || details != 2 * (before + saves)) {
    std::fprintf(stderr, "%ld headers and %ld lines after saving\n", headers, details);
    return 9;
  }
  if (own) fs::remove_all(dir);
  return 0;
}
