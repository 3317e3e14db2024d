#pragma once
// The table engine seen by the browse grid: a work area, reached by its
// alias, as a KeyedRowSource in the order of its controlling index, and the
// browse helpers' BrowseTarget over a BrowseModel.
//
// The source moves the area's own record pointer, so the browse and the code
// that works on the table always agree on the current row. Deleted rows take
// part like the others.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/browse.h"
#include "data/dbf/workspace.h"
#include "kit/browse.h"
#include "kit/row_source.h"

namespace wb::kit {

struct TableColumn {
  std::string header;
  std::string field;                     // shown as stored, at full width
  std::function<std::string()> text = {};  // instead of a field, when set
};

class TableRows final : public KeyedRowSource {
 public:
  // keyOf gives the current row's key in the controlling order; without it
  // the key is the text of the first column.
  TableRows(dbf::Workspace& ws, std::string alias, std::vector<TableColumn> columns,
            std::function<std::string()> keyOf = {});

  void goTop() override;
  void goBottom() override;
  long skip(long n) override;
  bool atEnd() const override;
  std::uint32_t recNo() const override;
  bool goTo(std::uint32_t rec) override;
  bool deleted() const override;
  int columnCount() const override { return static_cast<int>(columns_.size()); }
  std::string header(int column) const override;
  std::string cellText(int column) const override;
  std::string key() const override;
  bool seek(const std::string& key) override;
  void goEnd() override;

  dbf::Area* area() const { return ws_.area(alias_); }
  const std::string& alias() const { return alias_; }

 private:
  dbf::Workspace& ws_;
  std::string alias_;
  std::vector<TableColumn> columns_;
  std::function<std::string()> keyOf_;
};

// BrowseTarget over a BrowseModel; refresh() re-reads the window around the
// table's current row. An optional focus callback lets the view take the focus.
class ModelBrowse final : public BrowseTarget {
 public:
  explicit ModelBrowse(BrowseModel& model) : model_(model) {}
  int visibleRows() const override { return model_.windowRows(); }
  void setRowPosition(int pos) override { model_.setRowPosition(pos); }
  void goTop() override { model_.goTop(); }
  void goBottom() override { model_.goBottom(); }
  void refresh() override { model_.followSource(); }
  void focus() override {
    if (onFocus) onFocus();
  }
  void processEvents() override;

  std::function<void()> onFocus;

 private:
  BrowseModel& model_;
};

// A list over a work area in its index order as the searchable lists show
// it (the ticket search, the report chooser): Top, Bottom and Search go
// through the browse helper SACTION with the list's search expression, and
// leaving the search entry searches only when its text changed since the
// last search, so a search is never run twice for one request.
class SearchList {
 public:
  SearchList(Runtime& rt, std::string alias, std::vector<TableColumn> columns, std::string searchExpression,
             std::function<std::string()> keyOf = {});
  ~SearchList();
  SearchList(const SearchList&) = delete;
  SearchList& operator=(const SearchList&) = delete;

  BrowseModel& model() { return *model_; }
  ModelBrowse& browse() { return *browse_; }
  void top();
  void bottom();
  void search(const std::string& text);
  void leaveSearchEntry(const std::string& text);
  // The record of the highlighted row; 0 when the list is empty.
  std::uint32_t current() const;

 private:
  void select();
  Runtime& rt_;
  std::string alias_;
  std::string expression_;
  std::string lastSearched_;
  std::unique_ptr<TableRows> rows_;
  std::unique_ptr<BrowseModel> model_;
  std::unique_ptr<ModelBrowse> browse_;
};

}  // namespace wb::kit
