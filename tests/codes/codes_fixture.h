#pragma once
// A table folder in a temp directory with the code tables, a runtime over
// it, fake message boxes and beeper, and a scripted UI whose dialogs are
// functions the test sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codes/codes.h"
#include "codes/credentials.h"
#include "codes/editors.h"
#include "codes/picker.h"
#include "dbf/tmpdir.h"
#include "kit/fakes.h"

namespace wbtest {

using namespace wb;
using namespace wb::codes;

struct ScriptedUi : CodesUi {
  std::function<void(PickerController&)> picker;
  std::function<void(EditorController&)> editor;
  std::function<void(PasswordController&)> password;
  std::function<void(PermissionController&)> permission;
  int pickersShown = 0;
  int editorsShown = 0;
  int legends = 0;
  void runPicker(PickerController& p) override {
    ++pickersShown;
    p.opened();
    if (picker) picker(p);
  }
  void runEditor(EditorController& e) override {
    ++editorsShown;
    if (editor) editor(e);
  }
  void runPassword(PasswordController& e) override {
    if (password) password(e);
  }
  void runPermission(PermissionController& e) override {
    if (permission) permission(e);
  }
  void showLegend() override { ++legends; }
};

// A browse that only records what the helpers asked of it.
struct FakeBrowse : BrowseTarget {
  int rows = 10;
  int position = -1;
  int refreshes = 0, tops = 0, bottoms = 0, focuses = 0;
  int visibleRows() const override { return rows; }
  void setRowPosition(int pos) override { position = pos; }
  void goTop() override { ++tops; }
  void goBottom() override { ++bottoms; }
  void refresh() override { ++refreshes; }
  void focus() override { ++focuses; }
};

struct Row {
  std::string code;
  std::string name;
  bool deleted = false;
};

class CodesTest : public ::testing::Test {
 protected:
  CodesTest() {
    folder = dir.str() + "/";
    rt.vars().declarePublic("CDRV1", Value(folder));
    rt.vars().declarePublic("CUSER", Value("BOSS"));
    rt.vars().declarePublic("CTRUSTEE", Value(std::string(42, '6')));
    for (const CodeTableDef& def : codeTables()) EXPECT_TRUE(createCodeTable(rt.tables(), folder, def));
  }
  ~CodesTest() override { rt.tables().closeAll(); }

  // Opens table n as the picker does and leaves it current.
  dbf::Area& open(int n) {
    const CodeTableDef* def = codeTable(n);
    EXPECT_TRUE(rt.access().OPEN(folder, def->openName, "code", false, def->openName, def->openName));
    return rt.tables().current();
  }
  // Appends rows to table n (opened as the picker opens it) and closes it again.
  void fill(int n, const std::vector<Row>& rows) {
    dbf::Area& a = open(n);
    for (const Row& r : rows) {
      ASSERT_TRUE(rt.access().ADD_REC(0));
      a.putChar(a.fieldIndex("CODE"), r.code);
      a.putChar(a.fieldIndex("NAME"), r.name);
      if (r.deleted) a.setDeleted(true);
      a.commit();
      a.unlock();
    }
    rt.tables().closeAll();
  }
  std::string field(dbf::Area& a, const char* name) { return a.getChar(a.fieldIndex(name)); }
  std::string code(dbf::Area& a) { return trimBlanks(field(a, "CODE")); }
  static std::string pad(std::string s, std::size_t w) {
    s.resize(std::max(s.size(), w), ' ');
    return s;
  }
  void setLevel(int position, char digit) {
    std::string t = rt.vars().text("CTRUSTEE");
    t[static_cast<std::size_t>(position - 1)] = digit;
    rt.vars().set("CTRUSTEE", Value(t));
  }
  std::vector<std::string> shownTexts() const {
    std::vector<std::string> v;
    for (auto& s : messages.shown) v.push_back(s.kind + ":" + s.text + "|" + s.title);
    return v;
  }

  TempDir dir;
  std::string folder;
  kit::FakeMessageService messages;
  kit::FakeBeeper beeper;
  Runtime rt{messages};
  ScriptedUi ui;
  Codes codes{rt, ui, beeper, HashCost::Minimal};
};

}  // namespace wbtest
