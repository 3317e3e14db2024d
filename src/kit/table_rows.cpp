/*
 * Adapts a workspace table, found by its alias, into a keyed row source for the browse grid. Every
 * TableRows call looks the area up afresh and treats a missing area as no rows. SearchList stacks
 * a BrowseModel and a ModelBrowse on those rows. It selects its area before each SACTION call (1
 * top, 2 bottom, 3 search).
 */
#include "kit/table_rows.h"

#include <QCoreApplication>

#include "data/runtime.h"

namespace wb::kit {

TableRows::TableRows(dbf::Workspace& ws, std::string alias, std::vector<TableColumn> columns,
                     std::function<std::string()> keyOf)
    : ws_(ws), alias_(std::move(alias)), columns_(std::move(columns)), keyOf_(std::move(keyOf)) {}

void TableRows::goTop() {
  if (dbf::Area* a = area()) a->goTop();
}

void TableRows::goBottom() {
  if (dbf::Area* a = area()) a->goBottom();
}

long TableRows::skip(long n) {
  dbf::Area* a = area();
  if (!a || atEnd()) return 0;
  long moved = 0;
  // One row at a time, so the source never leaves the first or last row.
  while (n > 0) {
    a->skip(1);
    if (a->eof()) {
      a->skip(-1);
      break;
    }
    ++moved;
    --n;
  }
  while (n < 0) {
    const long before = a->recNo();
    a->skip(-1);
    // A backward step counts only when the record number changes, so a step that stays put ends
    // the walk even when bof is not set.
    if (a->bof() || a->recNo() == before) break;
    --moved;
    ++n;
  }
  return moved;
}

bool TableRows::atEnd() const {
  dbf::Area* a = area();
  return !a || a->eof();
}

std::uint32_t TableRows::recNo() const {
  dbf::Area* a = area();
  return a && !a->eof() ? static_cast<std::uint32_t>(a->recNo()) : 0;
}

bool TableRows::goTo(std::uint32_t rec) {
  dbf::Area* a = area();
  if (!a) return false;
  // Success is judged by the area not being at eof after the jump.
  a->goTo(static_cast<long>(rec));
  return !a->eof();
}

bool TableRows::deleted() const {
  dbf::Area* a = area();
  return a && !a->eof() && a->deleted();
}

std::string TableRows::header(int column) const {
  return column >= 0 && column < columnCount() ? columns_[static_cast<std::size_t>(column)].header : std::string();
}

std::string TableRows::cellText(int column) const {
  dbf::Area* a = area();
  if (!a || column < 0 || column >= columnCount()) return {};
  const TableColumn& c = columns_[static_cast<std::size_t>(column)];
  // A column's text function, when set, wins over its field. An unknown field name gives a blank
  // cell.
  if (c.text) return c.text();
  int f = a->fieldIndex(c.field);
  return f >= 0 ? a->getChar(f) : std::string();
}

std::string TableRows::key() const {
  if (keyOf_) return keyOf_();
  return cellText(0);
}

bool TableRows::seek(const std::string& key) {
  dbf::Area* a = area();
  if (!a) return false;
  // Success is the area not being at eof after the seek, which gives the contract's false when no
  // row qualifies.
  a->seekBytes(key, true);
  return !a->eof();
}

void TableRows::goEnd() {
  if (dbf::Area* a = area()) {
    a->goBottom();
    // One step past the last row leaves the area at end of file. For an empty table eof already
    // holds, so no step is taken.
    if (!a->eof()) a->skip(1);
  }
}

SearchList::SearchList(Runtime& rt, std::string alias, std::vector<TableColumn> columns, std::string searchExpression,
                       std::function<std::string()> keyOf)
    : rt_(rt), alias_(std::move(alias)), expression_(std::move(searchExpression)) {
  rows_ = std::make_unique<TableRows>(rt_.tables(), alias_, std::move(columns), std::move(keyOf));
  model_ = std::make_unique<BrowseModel>(*rows_, 10);
  browse_ = std::make_unique<ModelBrowse>(*model_);
}

SearchList::~SearchList() = default;

void SearchList::select() { rt_.tables().select(alias_); }

void SearchList::top() {
  select();
  SACTION(rt_, *browse_, 1, "", "");
}

void SearchList::bottom() {
  select();
  SACTION(rt_, *browse_, 2, "", "");
}

void SearchList::search(const std::string& text) {
  lastSearched_ = text;
  select();
  SACTION(rt_, *browse_, 3, text, expression_);
}

void SearchList::leaveSearchEntry(const std::string& text) {
  // The texts are compared after trimBlanks, so a change only in trimmed blanks runs no new
  // search.
  if (trimBlanks(text) != trimBlanks(lastSearched_)) search(text);
}

std::uint32_t SearchList::current() const {
  const int row = model_->currentRow();
  // A negative row means no highlighted row, which is reported as record 0.
  return row >= 0 ? model_->recordAt(row) : 0;
}

void ModelBrowse::processEvents() {
  // Events are processed only when an application object exists; otherwise the call does nothing.
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace wb::kit
