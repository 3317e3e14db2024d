/*
 * Presents one Workspace to expressions as a DataSource, every call routed by area number through
 * the private open() lookup. It keeps only a reference, so the Workspace must outlive it.
 */
#pragma once
// The table engine seen from expressions: fields and record state of the work
// areas of one Workspace, in the form the evaluator expects.
#include <cstdint>

#include "data/dbf/workspace.h"
#include "data/expr/datasource.h"

namespace wb {

class EngineDataSource final : public DataSource {
 public:
  explicit EngineDataSource(dbf::Workspace& ws) : ws_(ws) {}

  int currentArea() const override;
  std::uint64_t layoutStamp() const override;
  int areaOf(std::string_view alias) const override;
  std::string aliasOf(int area) const override;
  bool select(int area) override;

  int fieldIndex(int area, std::string_view name) const override;
  int fieldCount(int area) const override;
  std::string fieldName(int area, int index) const override;
  bool getField(int area, int index, FieldValue& out) override;
  bool putField(int area, int index, const FieldValue& value) override;

  bool eof(int area) const override;
  bool bof(int area) const override;
  bool found(int area) const override;
  bool deleted(int area) const override;
  long recNo(int area) const override;
  long recCount(int area) const override;

  bool goTo(int area, long recNo) override;
  bool goTop(int area) override;
  bool goBottom(int area) override;
  bool skip(int area, long count) override;
  bool seek(int area, const FieldValue& key, bool softSeek) override;
  bool rlock(int area) override;
  bool flock(int area) override;
  void unlock(int area) override;

 private:
  // The Area only when the number is valid and it holds a table, otherwise null; const although it
  // hands out a changeable Area.
  dbf::Area* open(int area) const;
  // Borrowed from the caller, never owned.
  dbf::Workspace& ws_;
};

}  // namespace wb
