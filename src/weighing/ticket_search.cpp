// The ticket search list over WData, opened on the shown ticket.
#include "weighing/ticket_search.h"

#include "data/expr/format.h"
#include "data/numtext.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

// The columns read WData's current row each time they are drawn, so they show whatever record the
// list's model has moved to; searchText starts as 100 blanks.
TicketSearch::TicketSearch(Runtime& rt) : rt_(rt), searchText(100, ' ') {
  dbf::Workspace& ws = rt_.tables();
  auto col = [&](const char* header, const char* english, std::function<std::string()> text) {
    return kit::TableColumn{rt_.labels().label(header, english), "", std::move(text)};
  };
  auto area = [&ws]() -> dbf::Area& { return *ws.area(kWDataAlias); };
  auto field = [area](const char* name) {
    dbf::Area& a = area();
    const int f = a.fieldIndex(name);
    // A field the table lacks shows as empty text instead of an index of -1 reaching getChar.
    return f >= 0 ? a.getChar(f) : std::string();
  };
  std::vector<kit::TableColumn> columns = {
      col("MDIAL_TICKET", "Number", [field] { return field("TICKET"); }),
      col("MPROC_DATE", "Date",
          [area] {
            dbf::Area& a = area();
            return dtoc(wb::stod(a.getDate(a.fieldIndex("DATE"))), DateFormat{"dd/mm/yyyy", 1970});
          }),
      col("MPROC_TIME", "Time", [field] { return field("TIME"); }),
      col("MPROC_IDCODE", "ID Code", [field] { return field("IDCODE"); }),
      col("MPROC_WEIGHT", "Weight",
          [area, &rt] {
            dbf::Area& a = area();
            // GROSS is shown with three decimals through the FMWEIGHT picture, or 999,999,999 when
            // that setting is missing.
            return transform(Value::number(a.getNum(a.fieldIndex("GROSS")), 3), rt.vars().text("FMWEIGHT", "999,999,999"));
          }),
  };
  // The record is taken before the list is built and gone back to afterwards, so followSource
  // starts from the ticket that was shown.
  const long rec = ws.area(kWDataAlias)->recNo();
  list_ = std::make_unique<kit::SearchList>(
      rt_, kWDataAlias, std::move(columns),
      "wdata->ticket+dtoc(wdata->date)+wdata->time+wdata->IDCode+tran(wdata->Gross,fmWeight)",
      [area] { return ticketKeyOf(area()); });
  // The shown ticket is the highlighted row.
  ws.area(kWDataAlias)->goTo(rec);
  list_->model().followSource();
  showCurrentLast();
}

// A row position equal to the window's row count is the lowest visible row.
void TicketSearch::showCurrentLast() { list_->model().setRowPosition(list_->model().windowRows()); }

TicketSearch::~TicketSearch() = default;

std::string TicketSearch::title() const {
  return rt_.labels().label("MDIAL_SELECT", "Please Select The Following List!");
}

void TicketSearch::finish() {
  rt_.tables().select(kWDataAlias);
  // A current() of 0 means no highlighted row: WData then keeps its position, though it is still
  // made the selected area.
  if (const std::uint32_t rec = list_->current()) rt_.tables().area(kWDataAlias)->goTo(static_cast<long>(rec));
}
}  // namespace wb::weighing
