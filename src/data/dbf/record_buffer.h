#pragma once
// The current record of a work area: its bytes in the table's field layout
// (record_layout.h), and the reads of its fields. This is the read face the
// work area shows (workspace.h); only the record file (which reads records
// into it and writes them from it) and the record change (which makes the
// field writes, record_change.h) change it.
//
// Guarantees:
// - A read never fails: a field number out of range reads empty, and at the
//   phantom record (after the last one) every field reads blank.
// - A field write changes only that field's bytes, padded with blanks or
//   cut to the field's width.
// - While an index is built, reads see the record being keyed in place of
//   the buffer (`view_`), so that a key is made without a copy.
#include <string>
#include <string_view>
#include <vector>

#include "data/dbf/record_layout.h"

namespace wb::dbf {

class RecordBuffer {
 public:
  RecordBuffer() = default;
  RecordBuffer(const RecordBuffer&) = delete;
  RecordBuffer& operator=(const RecordBuffer&) = delete;

  // Structure (the open table's).
  const std::vector<Field>& fields() const { return layout_->fields(); }
  int fieldIndex(std::string_view name) const { return layout_->fieldIndex(name); }  // -1 when absent; ignores case
  int recordLength() const { return layout_->recordLength(); }

  // Values of the current record (the phantom record at end of file reads blank).
  std::string_view raw(int field) const;
  std::string getChar(int field) const;  // padded to the width
  double getNum(int field) const;
  std::string getDate(int field) const;  // "YYYYMMDD", "" for an empty date
  bool getLogical(int field) const;

 private:
  friend class RecordFile;
  friend class RecordChange;

  bool deletedMark() const { return !buf_.empty() && (view_ ? view_ : buf_.data())[0] == '*'; }
  // Field writes (the caller has checked the field number and the value;
  // named apart from the work area's checked put* functions).
  void setChar(int field, std::string_view bytes);
  void setText(int field, std::string_view text);  // `text` has the field's width
  void setDate(int field, std::string_view yyyymmdd);
  void setLogical(int field, bool value);
  void setBytes(std::string_view bytes);
  void setDeletedMark(bool mark) { buf_[0] = mark ? '*' : ' '; }

  const RecordLayout* layout_ = nullptr;  // the record file's, set when it is made
  std::vector<char> buf_;
  const char* view_ = nullptr;  // while an index is built: the record read in place of buf_
};

}  // namespace wb::dbf
