#pragma once
// A keyed row source over rows held in memory, in key order, for tests of
// the browse and of screens built on it. Wrap it in ScopedRowSource for a
// key-bounded scope.
#include <vector>

#include "kit/row_source.h"

namespace wb::kit {

class MemoryRowSource : public KeyedRowSource {
 public:
  struct Row {
    std::uint32_t rec = 0;
    std::string key;
    std::vector<std::string> cells;
    bool deleted = false;
  };
  explicit MemoryRowSource(std::vector<std::string> headers, std::vector<Row> rows = {});

  void addRow(Row row);  // keeps key order
  std::vector<Row>& rows() { return rows_; }

  void goTop() override;
  void goBottom() override;
  long skip(long n) override;
  bool atEnd() const override;
  std::uint32_t recNo() const override;
  bool goTo(std::uint32_t rec) override;
  bool deleted() const override;
  int columnCount() const override { return static_cast<int>(headers_.size()); }
  std::string header(int column) const override;
  std::string cellText(int column) const override;
  std::string key() const override;
  bool seek(const std::string& key) override;
  void goEnd() override { pos_ = rows_.size(); }

 private:
  std::vector<std::string> headers_;
  std::vector<Row> rows_;
  std::size_t pos_ = 0;  // rows_.size() means no current row
};

}  // namespace wb::kit
