#pragma once
// Writing whole DBF files: the header of a field list, and a writer that
// streams records into a temporary file and renames it into place, so a crash
// leaves the old file or the new one, never half of one.
#include <cstdint>
#include <string>
#include <vector>

#include "data/dbf/io.h"

namespace wb::dbf {

struct FieldDef;

// The header bytes (descriptors and terminator) for `fields`, with `count` rows.
std::string makeDbfHeader(const std::vector<FieldDef>& fields, std::uint32_t count);
// Puts today's date and `count` into header bytes 1..7.
void stampHeader(char* header7, std::uint32_t count);
// Empty text when the list can make a table, else why not.
std::string checkFieldDefs(const std::vector<FieldDef>& fields);

class TableWriter {
 public:
  // `header` is the complete header of the new file; its record count is set by finish().
  TableWriter(std::string path, std::string header, int recLen);
  ~TableWriter();
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int fd() const { return fd_.get(); }
  void add(const char* record);
  // Writes the count and the end-of-file byte, syncs and renames. The returned
  // handle (when `keep`) is the open new file, for callers that go on using it.
  bool finish(FileHandle* keep = nullptr);
  // finish() in two steps, for callers that read the new file before it
  // replaces the old one: the data is complete after writeOut(); publish()
  // syncs and renames.
  bool writeOut();
  bool publish(FileHandle* keep = nullptr);

 private:
  void spill();
  std::string path_, tmp_, header_;
  int recLen_;
  FileHandle fd_;
  std::vector<char> pending_;
  std::int64_t written_ = 0;
  std::uint32_t count_ = 0;
  bool ok_ = true;
  bool done_ = false;
  std::string error_;
};

}  // namespace wb::dbf
