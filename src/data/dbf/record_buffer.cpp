// The current record of a work area (record_buffer.h): field reads, and
// the field writes the record change makes.
#include "data/dbf/record_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace wb::dbf {

// When view_ is set it is read in place of buf_, so an index build keys a record where it lies in
// the chunk it read; a field number out of range reads an empty view.
std::string_view RecordBuffer::raw(int f) const {
  if (f < 0 || f >= static_cast<int>(layout_->fields().size())) return {};
  const Field& fl = layout_->fields()[static_cast<std::size_t>(f)];
  return std::string_view((view_ ? view_ : buf_.data()) + fl.offset, static_cast<std::size_t>(fl.width));
}

std::string RecordBuffer::getChar(int f) const { return std::string(raw(f)); }

// strtod needs a terminated string, so at most 79 bytes are copied; a comma becomes a point, so
// "12,50" reads 12.5, and an infinite or NaN result reads 0.
double RecordBuffer::getNum(int f) const {
  std::string_view r = raw(f);
  char tmp[80];
  std::size_t n = std::min<std::size_t>(r.size(), sizeof tmp - 1);
  std::memcpy(tmp, r.data(), n);
  tmp[n] = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (tmp[i] == ',') tmp[i] = '.';
  double v = std::strtod(tmp, nullptr);
  return std::isfinite(v) ? v : 0.0;
}

std::string RecordBuffer::getDate(int f) const {
  std::string_view r = raw(f);
  // An all-blank field is the empty date; otherwise its first 8 bytes are the date.
  if (r.find_first_not_of(' ') == std::string_view::npos) return {};
  return std::string(r.substr(0, 8));
}

bool RecordBuffer::getLogical(int f) const {
  std::string_view r = raw(f);
  // Only T, t, Y or y at the first byte read true; a blank or any other byte reads false.
  return !r.empty() && (r[0] == 'T' || r[0] == 't' || r[0] == 'Y' || r[0] == 'y');
}

void RecordBuffer::setChar(int f, std::string_view bytes) {
  const Field& fl = layout_->fields()[static_cast<std::size_t>(f)];
  std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(fl.width));
  char* dst = buf_.data() + fl.offset;
  std::memcpy(dst, bytes.data(), n);
  // "AB" written to a field of width 5 becomes "AB   ": the rest of the field is blanked.
  std::memset(dst + n, ' ', static_cast<std::size_t>(fl.width) - n);
}

void RecordBuffer::setText(int f, std::string_view text) {
  const Field& fl = layout_->fields()[static_cast<std::size_t>(f)];
  // Nothing is padded here: the caller's text already has the field's width, as numberText makes
  // it.
  std::memcpy(buf_.data() + fl.offset, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(fl.width)));
}

void RecordBuffer::setDate(int f, std::string_view d) {
  const Field& fl = layout_->fields()[static_cast<std::size_t>(f)];
  bool blank = d.find_first_not_of(' ') == std::string_view::npos;
  char* dst = buf_.data() + fl.offset;
  // The whole field is blanked first, so a blank date, or a field wider than 8, leaves blanks past
  // what is copied.
  std::memset(dst, ' ', static_cast<std::size_t>(fl.width));
  if (!blank) std::memcpy(dst, d.data(), std::min<std::size_t>(8, static_cast<std::size_t>(fl.width)));
}

void RecordBuffer::setLogical(int f, bool value) {
  const Field& fl = layout_->fields()[static_cast<std::size_t>(f)];
  buf_[static_cast<std::size_t>(fl.offset)] = value ? 'T' : 'F';
}

void RecordBuffer::setBytes(std::string_view bytes) {
  // Byte 0 is the deletion mark, so the bytes start at 1 and the mark is kept; a short input is
  // padded with blanks to the record's end.
  std::size_t n = std::min<std::size_t>(bytes.size(), buf_.size() - 1);
  std::memcpy(buf_.data() + 1, bytes.data(), n);
  std::memset(buf_.data() + 1 + n, ' ', buf_.size() - 1 - n);
}

}  // namespace wb::dbf
