/*
 * Builds the key-bounded scope by moving the inner keyed source and testing the key of each row it
 * lands on. empty_ records a scope found to hold no rows, and the inner source is then parked past
 * its end.
 */
#include "kit/row_source.h"

namespace wb::kit {

bool ScopedRowSource::inScope() const {
  if (inner_.atEnd()) return false;
  if (!scoped_) return true;
  const std::string k = inner_.key();
  // Each bound is compared only over its own length. Example: with low and high both "A1", key
  // "A12" is read as "A1" against each bound, so it is in scope, while "A2" is above high.
  return k.compare(0, low_.size(), low_) >= 0 && k.compare(0, high_.size(), high_) <= 0;
}

void ScopedRowSource::goTop() {
  empty_ = false;
  if (!scoped_) {
    inner_.goTop();
    return;
  }
  if (!inner_.seek(low_) || !inScope()) {
    empty_ = true;
    inner_.goEnd();
  }
}

void ScopedRowSource::goBottom() {
  empty_ = false;
  if (!scoped_) {
    inner_.goBottom();
    return;
  }
  // Land on the first row not below high, walk on while the rows stay in
  // scope, then step back once if the walk ended outside it.
  if (!inner_.seek(high_)) inner_.goBottom();
  while (inScope() && inner_.skip(1) == 1) {
  }
  if (!inScope()) inner_.skip(-1);
  if (!inScope()) {
    empty_ = true;
    inner_.goEnd();
  }
}

long ScopedRowSource::skip(long n) {
  if (atEnd()) return 0;
  if (!scoped_) return inner_.skip(n);
  const long dir = n < 0 ? -1 : 1;
  long moved = 0;
  while (moved != n) {
    if (inner_.skip(dir) != dir) break;
    if (!inScope()) {
      // Stepping back leaves the source on the last in-scope row, so a skip never ends outside the
      // scope.
      inner_.skip(-dir);
      break;
    }
    moved += dir;
  }
  return moved;
}

bool ScopedRowSource::goTo(std::uint32_t rec) {
  if (!inner_.goTo(rec)) return false;
  empty_ = false;
  return true;
}

bool ScopedRowSource::setScope(const std::string& low, const std::string& high) {
  scoped_ = true;
  low_ = low;
  high_ = high;
  goTop();
  return true;
}

void ScopedRowSource::clearScope() {
  scoped_ = false;
  empty_ = false;
  if (inner_.atEnd()) inner_.goTop();
}

}  // namespace wb::kit
