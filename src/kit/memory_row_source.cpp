/*
 * Keeps rows in a vector sorted by key, with pos_ as the cursor; pos_ equal to the row count means
 * no current row. Insertion by upper_bound keeps rows with equal keys in the order they were
 * added. Record numbers identify rows across insertions, and keys position by seek.
 */
#include "kit/memory_row_source.h"

#include <algorithm>

namespace wb::kit {

MemoryRowSource::MemoryRowSource(std::vector<std::string> headers, std::vector<Row> rows)
    : headers_(std::move(headers)) {
  pos_ = 0;
  for (auto& r : rows) {
    auto it = std::upper_bound(rows_.begin(), rows_.end(), r.key,
                               [](const std::string& k, const Row& x) { return k < x.key; });
    rows_.insert(it, std::move(r));
  }
  goTop();
}

// The current record number is saved before the insertion shifts indexes, then found again by
// goTo. With no current row, the source stays at the end.
void MemoryRowSource::addRow(Row row) {
  const std::uint32_t current = atEnd() ? 0 : recNo();
  auto it = std::upper_bound(rows_.begin(), rows_.end(), row.key,
                             [](const std::string& k, const Row& x) { return k < x.key; });
  rows_.insert(it, std::move(row));
  if (current == 0 || !goTo(current)) pos_ = rows_.size();
}

void MemoryRowSource::goTop() { pos_ = 0; }

void MemoryRowSource::goBottom() { pos_ = rows_.empty() ? 0 : rows_.size() - 1; }

// Returns the rows actually moved. For example, with 5 rows at position 3, skip(4) clamps to 4 and
// returns 1, and skip(-10) returns -3.
long MemoryRowSource::skip(long n) {
  if (atEnd()) return 0;
  long target = static_cast<long>(pos_) + n;
  target = std::clamp<long>(target, 0, static_cast<long>(rows_.size()) - 1);
  long moved = target - static_cast<long>(pos_);
  pos_ = static_cast<std::size_t>(target);
  return moved;
}

bool MemoryRowSource::atEnd() const { return pos_ >= rows_.size(); }
std::uint32_t MemoryRowSource::recNo() const { return atEnd() ? 0 : rows_[pos_].rec; }

// A linear scan; the first row with that record number wins.
bool MemoryRowSource::goTo(std::uint32_t rec) {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].rec == rec) { pos_ = i; return true; }
  return false;
}

bool MemoryRowSource::deleted() const { return !atEnd() && rows_[pos_].deleted; }

std::string MemoryRowSource::header(int column) const {
  return column >= 0 && column < columnCount() ? headers_[static_cast<std::size_t>(column)] : std::string();
}

// A column past a row's own cells reads as empty.
std::string MemoryRowSource::cellText(int column) const {
  if (atEnd() || column < 0) return {};
  const auto& cells = rows_[pos_].cells;
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : std::string();
}

std::string MemoryRowSource::key() const { return atEnd() ? std::string() : rows_[pos_].key; }

// Lands on the first key not below the one sought. With keys "A" and "C", seek("B") lands on "C"
// and returns true, while seek("D") goes to the end and returns false.
bool MemoryRowSource::seek(const std::string& key) {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), key, [](const Row& x, const std::string& k) { return x.key < k; });
  pos_ = static_cast<std::size_t>(it - rows_.begin());
  return !atEnd();
}

}  // namespace wb::kit
