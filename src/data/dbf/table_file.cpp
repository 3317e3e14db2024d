/*
 * Builds DBF headers from field lists and writes whole tables through a temporary file.
 * checkFieldDefs vets a list; makeDbfHeader lays out the 32-byte file header, one 32-byte
 * descriptor per field and a terminator byte; stampHeader fills in the date and the row count.
 * TableWriter buffers records in memory and spills them after the header's space in the temporary
 * file. It writes the header last, once the final count is known, and finish then puts the file in
 * place of its target.
 */
#include "data/dbf/table_file.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "data/dbf/workspace.h"

namespace wb::dbf {

// Byte 0 gets tm_year (years since 1900) modulo 256, so 124 is stored as 124 and 356 as 100. Month
// 1..12 and day follow, and bytes 3..6 hold count little-endian: 1000 becomes E8 03 00 00.
void stampHeader(char* h, std::uint32_t count) {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  h[0] = static_cast<char>(tm.tm_year % 256);
  h[1] = static_cast<char>(tm.tm_mon + 1);
  h[2] = static_cast<char>(tm.tm_mday);
  for (int i = 0; i < 4; ++i) h[3 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
}

std::string checkFieldDefs(const std::vector<FieldDef>& fields) {
  if (fields.empty()) return "a table needs at least one field";
  if (fields.size() > 1000) return "too many fields";
  // The record length starts at 1 for the deletion flag byte that leads each record, so fields
  // C10, N5 and D give 1+10+5+8 = 24.
  long rec = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (f.name.empty() || f.name.size() > 10) return "bad field name '" + f.name + "'";
    // Names compare without case, so 'Name' after 'NAME' counts as given twice.
    for (std::size_t j = 0; j < i; ++j)
      if (strcasecmp(fields[j].name.c_str(), f.name.c_str()) == 0) return "field '" + f.name + "' given twice";
    switch (f.type) {
      case 'C':
        if (f.width < 1 || f.width > 65535) return "bad width for field " + f.name;
        break;
      case 'N':
        // A numeric field with decimals needs room for a digit and the point: width 5 allows up to
        // 3 decimals and refuses 4, while zero decimals allow any width from 1 to 20.
        if (f.width < 1 || f.width > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.width - 2))
          return "bad width or decimals for field " + f.name;
        break;
      case 'D':
      case 'L':
        break;
      default:
        return std::string("unsupported field type '") + f.type + "' for field " + f.name;
    }
    // Dates always take 8 bytes and logicals 1, whatever width was given; the other types use
    // their own width.
    rec += f.type == 'D' ? 8 : (f.type == 'L' ? 1 : f.width);
  }
  if (rec > 65535) return "record too long";
  return "";
}

std::string makeDbfHeader(const std::vector<FieldDef>& fields, std::uint32_t count) {
  // 32 header bytes, 32 per descriptor and one 0x0D terminator: three fields give 129, stored as
  // 0x81 0x00 in bytes 8..9.
  std::size_t hdr = 32 + 32 * fields.size() + 1;
  std::string h(hdr, '\0');
  int recLen = 1;
  for (const auto& f : fields) recLen += f.type == 'D' ? 8 : (f.type == 'L' ? 1 : f.width);
  h[0] = 0x03;
  stampHeader(&h[1], count);
  h[8] = static_cast<char>(hdr & 0xFF);
  h[9] = static_cast<char>((hdr >> 8) & 0xFF);
  h[10] = static_cast<char>(recLen & 0xFF);
  h[11] = static_cast<char>((recLen >> 8) & 0xFF);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char* d = &h[32 + 32 * i];
    const auto& f = fields[i];
    // Names are cut to 10 bytes and ASCII-uppercased; byte 10 stays zero and ends the name.
    for (std::size_t k = 0; k < f.name.size() && k < 10; ++k) {
      char c = f.name[k];
      d[k] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    d[11] = f.type;
    int width = f.type == 'D' ? 8 : (f.type == 'L' ? 1 : f.width);
    int dec = f.type == 'N' ? f.decimals : 0;
    if (f.type == 'C') {  // wide character fields carry the high byte in the decimals byte
      // A width of 300 is stored as 44 in byte 16 and 1 in byte 17.
      d[16] = static_cast<char>(width & 0xFF);
      d[17] = static_cast<char>((width >> 8) & 0xFF);
    } else {
      d[16] = static_cast<char>(width);
      d[17] = static_cast<char>(dec);
    }
  }
  h[hdr - 1] = 0x0D;
  return h;
}

TableWriter::TableWriter(std::string path, std::string header, int recLen)
    : path_(std::move(path)), tmp_(path_), header_(std::move(header)), recLen_(recLen) {
  if (!tmp_.ok()) {
    ok_ = false;
    error_ = tmp_.error();
    return;
  }
  // Records go after the header's space; the header itself is written by writeOut once the count
  // is final.
  written_ = static_cast<std::int64_t>(header_.size());
  pending_.reserve(1 << 20);
}

void TableWriter::spill() {
  if (!ok_ || pending_.empty()) return;
  if (!writeAt(tmp_.fd(), pending_.data(), pending_.size(), written_)) {
    ok_ = false;
    error_ = path_ + ": write failed: " + std::strerror(errno);
  }
  written_ += static_cast<std::int64_t>(pending_.size());
  pending_.clear();
}

void TableWriter::add(const char* record) {
  pending_.insert(pending_.end(), record, record + recLen_);
  ++count_;
  // Pending bytes are flushed once they reach 1 MiB, so memory stays bounded whatever the table's
  // size.
  if (pending_.size() >= (1u << 20)) spill();
}

bool TableWriter::finish() {
  if (!writeOut()) return false;
  if (!tmp_.replaceTarget()) {
    ok_ = false;
    error_ = tmp_.error();
  }
  return ok_;
}

bool TableWriter::writeOut() {
  // The 0x1A end-of-file byte follows the last record and is not counted as a row.
  pending_.push_back(0x1A);
  spill();
  if (ok_) {
    // Only now is count_ final: header bytes 1..7 get today's date and the count before the header
    // goes to offset 0.
    stampHeader(&header_[1], count_);
    if (!writeAt(tmp_.fd(), header_.data(), header_.size(), 0)) {
      ok_ = false;
      error_ = path_ + ": write failed: " + std::strerror(errno);
    }
  }
  return ok_;
}

}  // namespace wb::dbf
