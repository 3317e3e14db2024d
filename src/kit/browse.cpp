/*
 * Shows a fixed-height window of rows from a RowSource, keeps a highlighted row, and moves the
 * source's record pointer in step with it. Every move changes current_ as the wanted screen
 * position and then calls reload. reload steps the source back to fill the rows above, reads
 * forward to fill the window, sets current_ to where the current record actually landed, and puts
 * the source back on that record. BrowseView turns keys, clicks, the wheel and resizing into model
 * calls, and repaints when the current record changes.
 */
#include "kit/browse.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

namespace wb::kit {

QColor fromWindowsColor(unsigned long rgb) {
  // For example, 0x0000FF gives pure red.
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

BrowseModel::BrowseModel(RowSource& source, int windowRows, QObject* parent)
    : QAbstractTableModel(parent), source_(source), windowRows_(std::max(1, windowRows)) {
  reload();
}

int BrowseModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BrowseModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : source_.columnCount(); }

QVariant BrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: {
      auto c = static_cast<std::size_t>(index.column());
      if (c >= r.cells.size()) return QString();
      return QString::fromUtf8(r.cells[c].data(), static_cast<qsizetype>(r.cells[c].size()));
    }
    case Qt::ForegroundRole:
      // Without a text function set, every row is black.
      return colors_.text ? colors_.text(r.deleted) : QColor(Qt::black);
    case Qt::BackgroundRole:
      return index.row() == current_ ? colors_.currentGround : colors_.ground;
    default:
      return {};
  }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  std::string h = source_.header(section);
  return QString::fromUtf8(h.data(), static_cast<qsizetype>(h.size()));
}

void BrowseModel::setColors(BrowseColors colors) {
  colors_ = std::move(colors);
  // Every cell is repainted so that the new colours show.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void BrowseModel::setWindowRows(int rows) {
  rows = std::max(1, rows);
  if (rows == windowRows_) return;
  windowRows_ = rows;
  reload();
}

std::uint32_t BrowseModel::recordAt(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].rec : 0;
}

bool BrowseModel::deletedAt(int row) const {
  return row >= 0 && row < rowCount() && rows_[static_cast<std::size_t>(row)].deleted;
}

std::string BrowseModel::textAt(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0) return {};
  const auto& cells = rows_[static_cast<std::size_t>(row)].cells;
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : std::string();
}

void BrowseModel::reload() {
  beginResetModel();
  rows_.clear();
  if (!source_.atEnd()) {
    const std::uint32_t currentRec = source_.recNo();
    int want = std::clamp(current_, 0, windowRows_ - 1);
    // skip returns a negative count of the records actually moved. above is how far back the
    // source could go, which may be less than wanted near the top of the table. For example, with
    // current_ 3 and the record second in the table, above is 1.
    long above = -source_.skip(-want);
    for (int i = 0; i < windowRows_; ++i) {
      Row r;
      r.rec = source_.recNo();
      r.deleted = source_.deleted();
      for (int c = 0; c < source_.columnCount(); ++c) r.cells.push_back(source_.cellText(c));
      rows_.push_back(std::move(r));
      // Stops early at the end of the table, so the window may hold fewer rows than windowRows_.
      if (i + 1 < windowRows_ && source_.skip(1) != 1) break;
    }
    current_ = static_cast<int>(above);
    // Puts the record pointer back on the highlighted record after reading ahead.
    source_.goTo(currentRec);
  } else {
    current_ = 0;
  }
  endResetModel();
  emit currentRecordChanged();
}

bool BrowseModel::setCurrentRow(int row) {
  if (row < 0 || row >= rowCount()) return false;
  // If the source cannot go to the record, nothing changes and false is returned.
  if (!source_.goTo(rows_[static_cast<std::size_t>(row)].rec)) return false;
  int old = current_;
  current_ = row;
  // Repaints only the rows from the old highlight to the new one.
  emit dataChanged(index(std::min(old, row), 0), index(std::max(old, row), columnCount() - 1));
  emit currentRecordChanged();
  return true;
}

long BrowseModel::moveBy(long n) {
  if (source_.atEnd()) return 0;
  long moved = source_.skip(n);
  long pos = static_cast<long>(current_) + moved;
  // The wanted screen position is clamped to the window. For example, Down on the bottom row of 10
  // keeps current_ at 9, so reload scrolls the window by one.
  current_ = static_cast<int>(std::clamp<long>(pos, 0, windowRows_ - 1));
  reload();
  return moved;
}

void BrowseModel::goTop() {
  source_.goTop();
  current_ = 0;
  reload();
}

void BrowseModel::goBottom() {
  source_.goBottom();
  current_ = windowRows_ - 1;
  reload();
}

void BrowseModel::followSource() {
  const std::uint32_t rec = source_.atEnd() ? 0 : source_.recNo();
  // If the record is not in the window, current_ keeps its old value and reload places the record
  // there.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].rec == rec) {
      current_ = static_cast<int>(i);
      break;
    }
  }
  reload();
}

void BrowseModel::setRowPosition(int pos) {
  // pos is 1-based. For example, 1 gives row 0, and values outside the window are clamped.
  current_ = std::clamp(pos - 1, 0, windowRows_ - 1);
  reload();
}

BrowseView::BrowseView(BrowseModel* model, QWidget* parent) : QTableView(parent), model_(model) {
  setModel(model);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  // Columns keep the widths their screen gives them; the last one takes
  // the rest of the grid, so no part of it stays empty while names are cut.
  horizontalHeader()->setStretchLastSection(true);
  // Repaints the viewport so the highlight colour follows the current row.
  connect(model, &BrowseModel::currentRecordChanged, this, [this] { showCurrent(); });
}

void BrowseView::showCurrent() { viewport()->update(); }

void BrowseView::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Up: model_->moveBy(-1); return;
    case Qt::Key_Down: model_->moveBy(1); return;
    case Qt::Key_PageUp: model_->moveBy(-model_->windowRows()); return;
    case Qt::Key_PageDown: model_->moveBy(model_->windowRows()); return;
    // Home and End without Ctrl go to QTableView's default handling.
    case Qt::Key_Home: if (e->modifiers() & Qt::ControlModifier) { model_->goTop(); return; } break;
    case Qt::Key_End: if (e->modifiers() & Qt::ControlModifier) { model_->goBottom(); return; } break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only a window with rows emits activatedRow.
      if (model_->currentRow() >= 0) { emit activatedRow(); return; }
      break;
    default: break;
  }
  QTableView::keyPressEvent(e);
}

// The base handler is not called, so the click only moves the current row. Focus has to be taken
// here explicitly.
void BrowseView::mousePressEvent(QMouseEvent* e) {
  QModelIndex idx = indexAt(e->position().toPoint());
  if (idx.isValid()) model_->setCurrentRow(idx.row());
  setFocus(Qt::MouseFocusReason);
}

void BrowseView::mouseDoubleClickEvent(QMouseEvent* e) {
  QModelIndex idx = indexAt(e->position().toPoint());
  if (idx.isValid() && model_->setCurrentRow(idx.row())) {
    emit activatedRow();
    emit rowDoubleClicked();
  }
}

void BrowseView::wheelEvent(QWheelEvent* e) {
  // Counts whole notches of 120. For example, a delta of +240 moves two records up.
  int steps = e->angleDelta().y() / 120;
  if (steps != 0) model_->moveBy(-steps);
}

void BrowseView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
  // The window gets as many rows as fit whole in the viewport. For example, a height of 230 with
  // 23-pixel rows gives 10.
  model_->setWindowRows(std::max(1, viewport()->height() / rowHeight));
}

}  // namespace wb::kit
