#pragma once
// What the browse grid needs of a table: a current row that can be moved
// and read. The table engine's work area is adapted to it; tests use
// MemoryRowSource (kit/memory_row_source.h).
//
// Contract:
// - skip(n) moves at most |n| rows (n < 0 backwards) within the rows in
//   scope and returns the signed number of rows moved; it never leaves the
//   last or the first row, so a non-empty source always has a current row.
// - atEnd() is true only when there is no current row (no rows in scope).
// - goTo(rec) makes the record current even when it lies outside the scope
//   (the browse then shows it alone until it moves).
#include <cstdint>
#include <string>

namespace wb::kit {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual void goTop() = 0;
  virtual void goBottom() = 0;
  virtual long skip(long n) = 0;
  virtual bool atEnd() const = 0;
  virtual std::uint32_t recNo() const = 0;
  virtual bool goTo(std::uint32_t rec) = 0;
  virtual bool deleted() const = 0;

  virtual int columnCount() const = 0;
  virtual std::string header(int column) const = 0;
  virtual std::string cellText(int column) const = 0;  // of the current row

  // Key-bounded scope: only rows whose key, compared over the length of each
  // bound, lies between low and high take part. Setting it moves to its
  // first row. Sources without keys return false.
  virtual bool setScope(const std::string& low, const std::string& high) { return false; }
  virtual void clearScope() {}
};

// A source in key order that can report the current row's key and seek.
// ScopedRowSource builds the key-bounded scope on top of these two, so a
// table adapter need not implement the scope itself.
class KeyedRowSource : public RowSource {
 public:
  virtual std::string key() const = 0;  // key text of the current row
  // Soft seek: makes the first row whose key is not below key current;
  // false (and no current row) when there is none.
  virtual bool seek(const std::string& key) = 0;
  // Moves past the last row (a table's end of file): no current row.
  virtual void goEnd() = 0;
};

// The scope over any keyed source. A row is in scope when its key compared
// over the length of low is not below low, and compared over the length of
// high is not above high (both bounds equal to a ticket key select that
// ticket's lines). A scope without rows leaves the source past its last row,
// never on a row outside the scope, so code that reads the source's current
// row after a move reads a blank row.
class ScopedRowSource : public RowSource {
 public:
  explicit ScopedRowSource(KeyedRowSource& inner) : inner_(inner) {}

  void goTop() override;
  void goBottom() override;
  long skip(long n) override;
  bool atEnd() const override { return empty_ || inner_.atEnd(); }
  std::uint32_t recNo() const override { return atEnd() ? 0 : inner_.recNo(); }
  bool goTo(std::uint32_t rec) override;
  bool deleted() const override { return !atEnd() && inner_.deleted(); }
  int columnCount() const override { return inner_.columnCount(); }
  std::string header(int column) const override { return inner_.header(column); }
  std::string cellText(int column) const override { return atEnd() ? std::string() : inner_.cellText(column); }
  bool setScope(const std::string& low, const std::string& high) override;
  void clearScope() override;
  bool scoped() const { return scoped_; }

 private:
  bool inScope() const;
  KeyedRowSource& inner_;
  bool scoped_ = false;
  bool empty_ = false;
  std::string low_, high_;
};

}  // namespace wb::kit
