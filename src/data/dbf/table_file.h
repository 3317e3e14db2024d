#pragma once
// Writing whole DBF files: the header of a field list, and a writer that
// streams records into a temporary file and renames it into place, so a crash
// leaves the old file or the new one, never half of one (file_replace.h).
#include <cstdint>
#include <string>
#include <vector>

#include "data/dbf/file_replace.h"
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
  // `path` is the host path of the file to make or replace; `header` is the
  // complete header of the new file; its record count is set by writeOut().
  TableWriter(std::string path, std::string header, int recLen);
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int fd() const { return tmp_.fd(); }
  void add(const char* record);
  // Writes the count and the end-of-file byte, syncs and renames.
  bool finish();
  // finish() in two steps, for callers that read the new file before it
  // replaces the old one (together with its indexes): the data is complete
  // after writeOut(); the caller then replaces file()'s target.
  bool writeOut();
  TempFile& file() { return tmp_; }

 private:
  void spill();
  std::string path_;
  TempFile tmp_;
  std::string header_;
  int recLen_;
  std::vector<char> pending_;
  std::int64_t written_ = 0;
  std::uint32_t count_ = 0;
  bool ok_ = true;
  std::string error_;
};

}  // namespace wb::dbf
