#pragma once
// An installation made by the set-up tool in a temp folder, code rows in its
// code tables, a runtime over it and a weighing screen with fake person and
// machine services: message boxes, clock, weight dialog and ticket output.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/setup/installation.h"
#include "codes/codes.h"
#include "codes/picker.h"
#include "dbf/tmpdir.h"
#include "kit/fakes.h"
#include "kit/qt_app.h"
#include "weighing/ticket_tables.h"
#include "weighing/weighing_entries.h"
#include "weighing/weighing_screen.h"

namespace wbtest {

using namespace wb;
using namespace wb::weighing;

// The picker dialog: left without a choice unless the test picks.
struct PickerUi : codes::CodesUi {
  std::function<void(codes::PickerController&)> picker;
  int shown = 0;
  void runPicker(codes::PickerController& p) override {
    ++shown;
    p.opened();
    if (picker) picker(p);
  }
  void runEditor(codes::EditorController&) override {}
  void runPassword(codes::PasswordController&) override {}
  void runPermission(codes::PermissionController&) override {}
  void showLegend() override {}
};

// The weight dialog: each call takes the next weight of the queue; an empty
// entry (nullopt) is a dialog left without accepting.
struct FakeWeights : WeightReader {
  std::deque<std::optional<double>> weights;
  int opened = 0;
  void READW(int n, indicator::WeightReceiver& r) override {
    ++opened;
    std::optional<double> w;
    if (!weights.empty()) {
      w = weights.front();
      weights.pop_front();
    }
    if (w) {
      if (n == 1) {
        r.storeGross(*w, *w - r.CDTARE());
        r.focusTare();
      } else {
        r.storeTare(*w, r.CDGROSS() - *w);
        r.focusSave();
      }
      r.enableSave();
      r.setWeightRead();
    }
    r.enableCancel();
  }
};

struct FakeOutput : TicketOutput {
  std::vector<std::string> calls;
  void PROPRN(int set) override { calls.push_back("PROPRN(" + std::to_string(set) + ")"); }
  void BARPRN() override { calls.push_back("BARPRN"); }
};

struct FakeSearchUi : ScreenUi {
  std::function<void(TicketSearch&)> search;
  void runScreen(WeighingScreen&) override {}
  void runSearch(TicketSearch& s) override {
    if (search) search(s);
  }
};

struct CodeRow {
  int table;
  std::string code, name;
};

inline const std::vector<CodeRow>& sampleCodes() {
  static const std::vector<CodeRow> rows = {
      {1, "TR10", "Ten-wheel truck"}, {1, "PU", "Pick-up"},     {2, "ACME", "Acme Trading"},
      {2, "SIAM", "Siam Cement"},      {3, "SAND", "River sand"}, {3, "ROCK", "Crushed rock"},
      {4, "SELF", "Own transport"},    {4, "FAST", "Fast Haul"},
  };
  return rows;
}

// Makes an installation in `folder` and sets up a runtime over it.
inline void prepareRuntime(Runtime& rt, const std::string& folder) {
  MemVars& v = rt.vars();
  v.declarePublic("CDRV1", Value(folder));
  v.declarePublic("CDRV2", Value(folder));
  v.declarePublic("CUSER", Value("ADMIN"));
  v.declarePublic("CTRUSTEE", Value(std::string(42, '6')));
  v.declarePublic("CHLINE", Value("Test Quarry"));
  v.declarePublic("CPROCESS", Value("123456"));
  v.declarePublic("CCARRY", Value("N"));
  v.declarePublic("FMWEIGHT", Value("999,999,999"));
  v.declarePublic("CAMTDEC", Value::number(2));
  v.declarePublic("CDECCOR", Value("Y"));
  for (const char* s : {"REM1CHK", "REM2CHK", "REM3CHK"}) v.declarePublic(s, Value(""));
}

inline void installCodes(Runtime& rt, const std::string& folder) {
  const char* names[] = {"", "Cartype", "Company", "Product", "Subcon"};
  for (const CodeRow& r : sampleCodes()) {
    rt.tables().select(0);
    ASSERT_TRUE(rt.access().OPEN(folder, names[r.table], "code", false, names[r.table], names[r.table]));
    dbf::Area& a = rt.tables().current();
    ASSERT_TRUE(rt.access().ADD_REC(0));
    a.putChar(a.fieldIndex("CODE"), r.code);
    a.putChar(a.fieldIndex("NAME"), r.name);
    a.commit();
    a.unlock();
    rt.tables().closeAll();
  }
}

// The runtime keeps the engine's own fault handler, which settles the silent
// cases (a table another station holds) so that the retries work.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    kit::testing::qtApp();  // the set-up tool draws the button pictures
    folder = dir.str() + "/";
    setup::InstallOptions o;
    o.folder = dir.str();
    o.password = "secret";
    EXPECT_TRUE(setup::createInstallation(o).ok);
    prepareRuntime(rt, folder);
    installCodes(rt, folder);
    clock.date = {2017, 7, 12};
    clock.time = {14, 5, 9};
  }
  ~ScreenTest() override {
    screen.reset();
    rt.tables().closeAll();
  }

  // Opens the screen as TRPROC does, at the given permission level.
  WeighingScreen& open(int level = 6) {
    screen = std::make_unique<WeighingScreen>(ScreenServices{rt, picker, weights, clock, &output}, level);
    screen->ui = &searchUi;
    EXPECT_TRUE(screen->open());
    screen->TRDISP();
    return *screen;
  }

  std::string var(const char* name) { return rt.vars().text(name); }
  std::string trimmedVar(const char* name) { return trimBlanks(rt.vars().text(name)); }
  double num(const char* name) { return rt.vars().number(name); }

  // Types a field's text and leaves it.
  bool type(const char* field, const std::string& text) {
    screen->setText(field, text);
    return screen->leaveField(field);
  }

  // A whole new ticket through the buttons, as an operator enters it.
  void addTicket(const std::string& id, double gross, double tare, const std::string& product = "SAND") {
    WeighingScreen& s = *screen;
    s.pressButton(kAdd);
    ASSERT_EQ(s.step(), 1);
    ASSERT_TRUE(type("CIDCODE", id));
    ASSERT_TRUE(type("CCARTYPE", "tr10"));
    ASSERT_TRUE(type("CCOMPANY", "ACME"));
    ASSERT_TRUE(type("CSUBCON", "SELF"));
    ASSERT_TRUE(type("CPRODUCT", product));
    weights.weights = {gross, tare};
    s.pressButton(kGross);
    s.pressButton(kTare);
    s.pressButton(kSave);
    ASSERT_EQ(s.step(), 0);
  }

  // Appends a line through the buttons.
  void addLine(const std::string& product, double gross, double tare) {
    WeighingScreen& s = *screen;
    s.pressButton(kAppendLine);
    ASSERT_EQ(s.step(), 3);
    ASSERT_TRUE(type("CPRODUCT", product));
    weights.weights = {gross, tare};
    s.pressButton(kGross);
    s.pressButton(kTare);
    s.pressButton(kSave);
    ASSERT_EQ(s.step(), 0);
  }

  dbf::Area& wdata() { return *rt.tables().area("wdata"); }
  dbf::Area& detail() { return *rt.tables().area("detail"); }
  std::string field(dbf::Area& a, const char* name) { return a.getChar(a.fieldIndex(name)); }
  double numField(dbf::Area& a, const char* name) { return a.getNum(a.fieldIndex(name)); }

  // Every line key of the shown ticket with its deleted mark, in index order.
  std::vector<std::string> linesOfShownTicket() {
    const std::string key = ticketKeyOf(wdata());
    dbf::Area& d = detail();
    const long rec = d.recNo();
    std::vector<std::string> out;
    d.seekBytes(key);
    while (!d.eof() && lineBelongsTo(field(d, "INDENT"), key)) {
      out.push_back(field(d, "INDENT").substr(26) + (d.deleted() ? "*" : ""));
      d.skip(1);
    }
    d.goTo(rec);
    return out;
  }

  std::vector<std::string> shown() const {
    std::vector<std::string> v;
    for (auto& s : messages.shown) v.push_back(s.text);
    return v;
  }

  TempDir dir;
  std::string folder;
  kit::FakeMessageService messages;
  Runtime rt{messages};
  kit::FakeBeeper beeper;
  PickerUi pickerUi;
  codes::Codes codes{rt, pickerUi, beeper, HashCost::Minimal};
  CodesPicker picker{codes};
  FakeWeights weights;
  kit::FakeClock clock;
  FakeOutput output;
  FakeSearchUi searchUi;
  std::unique_ptr<WeighingScreen> screen;
};

// A screen test whose folder, once filled, is kept aside so that each round
// of a kill test starts again from the same files.
class KeptFolderTest : public ScreenTest {
 protected:
  ~KeptFolderTest() override {
    std::error_code ec;
    std::filesystem::remove_all(saved_, ec);
  }

  // Closes the screen and the tables and keeps a copy of the folder as it is.
  void keepFolder() {
    screen.reset();
    rt.tables().closeAll();
    saved_ = dir.str() + ".saved";
    std::filesystem::remove_all(saved_);
    std::filesystem::copy(dir.str(), saved_, std::filesystem::copy_options::recursive);
  }

  // Puts the kept folder back, the screen and the tables closed.
  void restoreFolder() {
    screen.reset();
    rt.tables().closeAll();
    std::filesystem::remove_all(dir.str());
    std::filesystem::copy(saved_, dir.str(), std::filesystem::copy_options::recursive);
  }

 private:
  std::string saved_;
};

}  // namespace wbtest
