/*
 * RecordingHandler keeps every fault it is handed and answers from a queue the test fills.
 * FakeClock hands out times that advance by a set step on each wall-clock reading. MemoryData maps
 * area number n to areas[n-1]. Each open or close bumps the stamp that layoutStamp reports. Its
 * counters let a test check how many field lookups, seeks, selects and refused writes the code
 * under test made.
 */
#pragma once
// Test doubles for the evaluator: a fault handler that records and answers as
// told, a clock that can be set or made to tick, and a small in-memory set of
// work areas behind the DataSource interface.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "data/expr/datasource.h"
#include "data/expr/evaluator.h"
#include "data/services.h"

namespace wbtest {

class RecordingHandler : public wb::FaultHandler {
 public:
  // Each fault is stored before an answer is chosen, so faults keeps every call even when answers
  // runs out.
  wb::FaultAnswer handle(const wb::FaultRecord& f) override {
    faults.push_back(f);
    if (!answers.empty()) {
      const wb::FaultAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    return wb::FaultAnswer::Default;
  }
  std::vector<wb::FaultRecord> faults;
  std::deque<wb::FaultAnswer> answers;  // then Default
};

class FakeClock : public wb::Clock {
 public:
  wb::Date today() const override { return date; }
  // Returns the time before adding step. With seconds 3723.45 and step 0.01 the first read gives
  // 3723.45 and the second 3723.46; every read is counted.
  double secondsSinceMidnight() const override {
    const double now = seconds;
    seconds += step;
    ++reads;
    return now;
  }
  // Only sleeps move this clock on, so a time limit is reached by them alone.
  double monotonicSeconds() const override { return seconds; }
  // A sleep lets the time pass at once.
  void sleep(double s) const override {
    seconds += s;
    slept += s;
    ++sleeps;
  }
  wb::Date date = wb::dateFromYmd(2017, 7, 24);
  mutable double seconds = 3723.45;  // 01:02:03.45
  double step = 0;                   // added after every reading
  mutable long reads = 0;
  mutable double slept = 0;
  mutable long sleeps = 0;
};

class FakeMessages : public wb::MessageService {
 public:
  void info(const std::string& text, const std::string& title) override { shown.push_back(title + "|" + text); }
  void alert(const std::string& text, const std::string& title) override { shown.push_back(title + "|" + text); }
  bool yesNo(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> shown;
};

struct FakeField {
  std::string name;  // upper case
  char type;
  int width;
  int decimals;
};

// Work areas with fields and rows held in memory; rows are FieldValues.
class MemoryData : public wb::DataSource {
 public:
  struct Area {
    std::string alias;
    std::vector<FakeField> fields;
    std::vector<std::vector<wb::FieldValue>> rows;
    long rec = 1;  // 1-based; rows.size()+1 = end of file
    bool found = false;
    // Parallel to rows: append pushes false for each row, so deleted() can index it by rec-1.
    std::vector<bool> deleted;
  };

  // The new area becomes current and its 1-based number is returned: the first open gives 1, the
  // second 2.
  int open(const std::string& alias, std::vector<FakeField> fields) {
    Area a;
    a.alias = alias;
    a.fields = std::move(fields);
    areas.push_back(std::move(a));
    ++stamp;
    current = static_cast<int>(areas.size());
    return current;
  }
  // The slot is kept so later area numbers stay the same. The empty alias makes valid() false and
  // areaOf skip it; rows are left in place.
  void close(int area) {
    areas[static_cast<std::size_t>(area - 1)].alias.clear();
    areas[static_cast<std::size_t>(area - 1)].fields.clear();
    ++stamp;
  }
  // Moves rec to the new last row, so the row just appended is the current record.
  void append(int area, std::vector<wb::FieldValue> row) {
    Area& a = at(area);
    a.rows.push_back(std::move(row));
    a.deleted.push_back(false);
    a.rec = static_cast<long>(a.rows.size());
  }
  // c and d set only type and text; n also sets width and decimals (10 and 0 unless given); l sets
  // type and logical.
  static wb::FieldValue c(std::string s) {
    wb::FieldValue f;
    f.type = 'C';
    f.text = std::move(s);
    return f;
  }
  static wb::FieldValue n(double v, int w = 10, int d = 0) {
    wb::FieldValue f;
    f.type = 'N';
    f.number = v;
    f.width = w;
    f.decimals = d;
    return f;
  }
  static wb::FieldValue d(std::string yyyymmdd) {
    wb::FieldValue f;
    f.type = 'D';
    f.text = std::move(yyyymmdd);
    return f;
  }
  static wb::FieldValue l(bool b) {
    wb::FieldValue f;
    f.type = 'L';
    f.logical = b;
    return f;
  }

  // vector::at throws std::out_of_range for numbers outside 1..size, including 0. valid() is the
  // non-throwing check and also rejects closed areas.
  Area& at(int area) { return areas.at(static_cast<std::size_t>(area - 1)); }
  const Area& at(int area) const { return areas.at(static_cast<std::size_t>(area - 1)); }
  bool valid(int area) const { return area >= 1 && area <= static_cast<int>(areas.size()) && !at(area).alias.empty(); }

  // Gives 0 while current names no open area, as before the first open, after the current area is
  // closed, or after select of a bad number.
  int currentArea() const override { return valid(current) ? current : 0; }
  std::uint64_t layoutStamp() const override { return stamp; }
  // Both names go through MemVars::key, so matching follows whatever that key form makes equal.
  // The first open match is returned as a 1-based number, or 0 if none.
  int areaOf(std::string_view alias) const override {
    const std::string k = wb::MemVars::key(alias);
    for (std::size_t i = 0; i < areas.size(); ++i)
      if (!areas[i].alias.empty() && wb::MemVars::key(areas[i].alias) == k) return static_cast<int>(i) + 1;
    return 0;
  }
  std::string aliasOf(int area) const override { return valid(area) ? at(area).alias : std::string(); }
  // Accepts any number without checking and counts the call; currentArea filters out bad ones.
  bool select(int area) override {
    current = area;
    ++selects;
    return true;
  }
  // Only the looked-up name is passed through key; stored names are compared as they stand, so
  // they must already be in key form.
  int fieldIndex(int area, std::string_view name) const override {
    ++fieldLookups;
    if (!valid(area)) return -1;
    const std::string k = wb::MemVars::key(name);
    const auto& f = at(area).fields;
    for (std::size_t i = 0; i < f.size(); ++i)
      if (f[i].name == k) return static_cast<int>(i);
    return -1;
  }
  int fieldCount(int area) const override { return valid(area) ? static_cast<int>(at(area).fields.size()) : 0; }
  std::string fieldName(int area, int index) const override { return at(area).fields.at(static_cast<std::size_t>(index)).name; }
  // Off the rows (empty area or end of file) a blank of the field's type is returned. For example,
  // TICKET C 10 gives ten spaces and a D field eight spaces.
  bool getField(int area, int index, wb::FieldValue& out) override {
    const Area& a = at(area);
    const FakeField& f = a.fields.at(static_cast<std::size_t>(index));
    if (a.rec < 1 || a.rec > static_cast<long>(a.rows.size())) {
      out = wb::FieldValue{};
      out.type = f.type;
      out.width = f.width;
      out.decimals = f.decimals;
      if (f.type == 'C' || f.type == 'D') out.text = std::string(static_cast<std::size_t>(f.type == 'D' ? 8 : f.width), ' ');
      return true;
    }
    out = a.rows[static_cast<std::size_t>(a.rec - 1)].at(static_cast<std::size_t>(index));
    return true;
  }
  // Writes are refused and counted when the type differs or there is no current row. A C text is
  // padded or cut to the field width: "AB" in width 10 gains eight spaces.
  bool putField(int area, int index, const wb::FieldValue& value) override {
    Area& a = at(area);
    const FakeField& f = a.fields.at(static_cast<std::size_t>(index));
    if (value.type != f.type || a.rec < 1 || a.rec > static_cast<long>(a.rows.size())) {
      ++refusedPuts;
      return false;
    }
    wb::FieldValue v = value;
    v.width = f.width;
    v.decimals = f.decimals;
    if (f.type == 'C') {
      v.text.resize(static_cast<std::size_t>(f.width), ' ');
    }
    a.rows[static_cast<std::size_t>(a.rec - 1)][static_cast<std::size_t>(index)] = v;
    return true;
  }
  // An empty area is at end of file with rec 1. bof depends only on the area being empty, not on
  // rec.
  bool eof(int area) const override { return at(area).rec > static_cast<long>(at(area).rows.size()); }
  bool bof(int area) const override { return at(area).rows.empty(); }
  bool found(int area) const override { return at(area).found; }
  bool deleted(int area) const override {
    const Area& a = at(area);
    return a.rec >= 1 && a.rec <= static_cast<long>(a.rows.size()) && a.deleted[static_cast<std::size_t>(a.rec - 1)];
  }
  long recNo(int area) const override { return at(area).rec; }
  long recCount(int area) const override { return static_cast<long>(at(area).rows.size()); }
  // Any r outside 1..size, including 0 or negative, lands on end of file. From rec 2 of 3,
  // skip(-5) asks for -3 and goes to 4; goBottom on an empty area asks for 0 and gets rec 1.
  bool goTo(int area, long r) override {
    Area& a = at(area);
    a.rec = (r >= 1 && r <= static_cast<long>(a.rows.size())) ? r : static_cast<long>(a.rows.size()) + 1;
    return true;
  }
  bool goTop(int area) override { return goTo(area, 1); }
  bool goBottom(int area) override { return goTo(area, static_cast<long>(at(area).rows.size())); }
  bool skip(int area, long n) override { return goTo(area, at(area).rec + n); }
  // Seeks the first field's value as a prefix, in row order.
  bool seek(int area, const wb::FieldValue& key, bool) override {
    Area& a = at(area);
    ++seeks;
    // An empty key text matches the first row. A miss leaves rec at end of file with found false.
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
      if (a.rows[i][0].text.compare(0, key.text.size(), key.text) == 0) {
        a.rec = static_cast<long>(i) + 1;
        a.found = true;
        return true;
      }
    }
    a.rec = static_cast<long>(a.rows.size()) + 1;
    a.found = false;
    return false;
  }
  // Locks always succeed and unlock does nothing, so locking paths never fail here.
  bool rlock(int) override { return true; }
  bool flock(int) override { return true; }
  void unlock(int) override {}

  std::vector<Area> areas;
  int current = 0;
  std::uint64_t stamp = 1;
  // mutable because fieldIndex, which counts, is const.
  mutable long fieldLookups = 0;
  long refusedPuts = 0;
  long seeks = 0;
  long selects = 0;
};

}  // namespace wbtest
