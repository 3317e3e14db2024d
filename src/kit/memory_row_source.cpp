#include "kit/memory_row_source.h"

#include <algorithm>

namespace wb::kit {

MemoryRowSource::MemoryRowSource(std::vector<std::string> headers, std::vector<Row> rows)
    : headers_(std::move(headers)) {
  for (auto& r : rows) addRow(std::move(r));
  goTop();
}

void MemoryRowSource::addRow(Row row) {
  auto it = std::upper_bound(rows_.begin(), rows_.end(), row.key, [](const std::string& k, const Row& r) { return k < r.key; });
  std::uint32_t current = atEnd() ? 0 : recNo();
  rows_.insert(it, std::move(row));
  if (current) goTo(current); else pos_ = rows_.size();
}

bool MemoryRowSource::inScope(std::size_t i) const {
  if (i >= rows_.size()) return false;
  if (!scope_) return true;
  const std::string& k = rows_[i].key;
  return k.compare(0, scope_->first.size(), scope_->first) >= 0 && k.compare(0, scope_->second.size(), scope_->second) <= 0;
}

void MemoryRowSource::goTop() {
  pos_ = rows_.size();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (inScope(i)) { pos_ = i; return; }
}

void MemoryRowSource::goBottom() {
  pos_ = rows_.size();
  for (std::size_t i = rows_.size(); i-- > 0;)
    if (inScope(i)) { pos_ = i; return; }
}

long MemoryRowSource::skip(long n) {
  if (atEnd()) return 0;
  long moved = 0;
  int dir = n < 0 ? -1 : 1;
  while (moved != n) {
    std::size_t next = pos_;
    bool found = false;
    while (true) {
      if (dir < 0 && next == 0) break;
      next += dir;
      if (next >= rows_.size()) break;
      if (inScope(next)) { found = true; break; }
    }
    if (!found) break;
    pos_ = next;
    moved += dir;
  }
  return moved;
}

bool MemoryRowSource::atEnd() const { return pos_ >= rows_.size(); }
std::uint32_t MemoryRowSource::recNo() const { return atEnd() ? 0 : rows_[pos_].rec; }

bool MemoryRowSource::goTo(std::uint32_t rec) {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].rec == rec) { pos_ = i; return true; }
  return false;
}

bool MemoryRowSource::deleted() const { return !atEnd() && rows_[pos_].deleted; }

std::string MemoryRowSource::header(int column) const {
  return column >= 0 && column < columnCount() ? headers_[static_cast<std::size_t>(column)] : std::string();
}

std::string MemoryRowSource::cellText(int column) const {
  if (atEnd() || column < 0) return {};
  const auto& cells = rows_[pos_].cells;
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : std::string();
}

bool MemoryRowSource::setScope(const std::string& low, const std::string& high) {
  scope_ = std::make_pair(low, high);
  goTop();
  return true;
}

void MemoryRowSource::clearScope() { scope_.reset(); }

}  // namespace wb::kit
