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

}  // namespace wb::kit
