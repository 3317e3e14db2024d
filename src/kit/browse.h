#pragma once
// The browse grid: a window of rows read from a RowSource around its
// current row. The model follows the table's record pointer both ways: a
// move of the highlighted row moves the table (setCurrentRow, moveBy, goTop,
// goBottom), and a move of the table made by other code shows after
// followSource(). Only the rows of the window are read, so a table of any
// size browses at the same cost.
#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>
#include <functional>
#include <vector>

#include "kit/row_source.h"

namespace wb::kit {

// A Windows colour value (red in the low byte, then green, then blue).
QColor fromWindowsColor(unsigned long rgb);

struct BrowseColors {
  QColor ground{192, 192, 192};
  QColor currentGround{0, 255, 0};
  // Text colour of a row by its deleted mark (also on the highlighted row).
  std::function<QColor(bool deleted)> text = [](bool deleted) { return deleted ? QColor(80, 0, 0) : QColor(0, 0, 0); };
};

class BrowseModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit BrowseModel(RowSource& source, int windowRows = 10, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void setColors(BrowseColors colors);
  void setWindowRows(int rows);
  int windowRows() const { return windowRows_; }

  // Highlighted row, 0-based within the window; -1 when the window is empty.
  int currentRow() const { return rows_.empty() ? -1 : current_; }
  std::uint32_t recordAt(int row) const;
  bool deletedAt(int row) const;
  std::string textAt(int row, int column) const;

  // Table follows the browse.
  bool setCurrentRow(int row);
  long moveBy(long n);
  void goTop();
  void goBottom();
  // Browse follows the table: re-read the window around the table's current
  // row, keeping the highlighted row's place on screen where the rows allow.
  void followSource();
  // Puts the highlighted row at position pos (1 is the top row), rows above
  // filled from the table, then re-reads the window.
  void setRowPosition(int pos);

 signals:
  void currentRecordChanged();

 private:
  struct Row {
    std::uint32_t rec = 0;
    bool deleted = false;
    std::vector<std::string> cells;
  };
  void reload();

  RowSource& source_;
  int windowRows_;
  int current_ = 0;
  std::vector<Row> rows_;
  BrowseColors colors_;
};

// The view: shows the model's window without a scroll bar of its own and
// turns keys, clicks and the wheel into model moves.
class BrowseView : public QTableView {
  Q_OBJECT
 public:
  explicit BrowseView(BrowseModel* model, QWidget* parent = nullptr);
  BrowseModel* browseModel() const { return model_; }

 signals:
  void activatedRow();      // Enter or double click on a row
  void rowDoubleClicked();  // a double click on a row (after activatedRow)

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void showCurrent();
  BrowseModel* model_;
};

}  // namespace wb::kit
