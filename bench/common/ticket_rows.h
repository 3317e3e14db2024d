#pragma once
// Fills a pair of ticket tables (header and lines, the structures of WData
// and Detail) with tickets of the benchmark pattern, through exclusive opens.
// The codes are those of the set-up tool's demo rows, so names resolve.
#include <string>

#include "bench_common.h"
#include "data/dbf/workspace.h"
#include "weighing/ticket_tables.h"

namespace wbbench {

// Writes tickets 1..count, each with `lines` lines, into the existing tables
// `headerFile` and `lineFile` (host paths). False when a table cannot be
// opened or written.
inline bool writeTickets(wb::dbf::Workspace& ws, const std::string& headerFile, const std::string& lineFile,
                         long count, int lines) {
  static const char* const carTypes[] = {"6W", "10W", "TRL", "PU"};
  static const char* const companies[] = {"C001", "C002", "C003"};
  static const char* const subcons[] = {"S01", "S02"};
  static const char* const products[] = {"P01", "P02", "P03", "P04"};
  ws.closeAll();
  ws.select(1);
  if (!ws.open(headerFile, "H", true)) return false;
  ws.select(2);
  if (!ws.open(lineFile, "L", true)) return false;
  wb::dbf::Area& h = *ws.area(1);
  wb::dbf::Area& d = *ws.area(2);
  const int ticket = h.fieldIndex("TICKET"), date = h.fieldIndex("DATE"), time = h.fieldIndex("TIME"),
            id = h.fieldIndex("IDCODE"), car = h.fieldIndex("CARTYPE"), company = h.fieldIndex("COMPANY"),
            subcon = h.fieldIndex("SUBCON"), gross = h.fieldIndex("GROSS"), tare = h.fieldIndex("TARE"),
            price = h.fieldIndex("PRICE");
  const int indent = d.fieldIndex("INDENT"), product = d.fieldIndex("PRODUCT"), lineGross = d.fieldIndex("GROSS"),
            lineTare = d.fieldIndex("TARE");
  bool ok = true;
  for (long i = 1; i <= count && ok; ++i) {
    const std::string number = ticketNumber(i), ymd = ticketDate(i), hms = ticketTime(i);
    char truck[32];
    std::snprintf(truck, sizeof truck, "TRUCK %10ld", i);
    const double lineGrossValue = 10000.0 + static_cast<double>(i % 20000), lineTareValue = 4000.0 + static_cast<double>(i % 500);
    ok = h.append() && h.putChar(ticket, number) && h.putDate(date, ymd) && h.putChar(time, hms) &&
         h.putChar(id, truck) && h.putChar(car, carTypes[i % 4]) && h.putChar(company, companies[i % 3]) &&
         h.putChar(subcon, subcons[i % 2]) && h.putNum(gross, lineGrossValue * lines) &&
         h.putNum(tare, lineTareValue * lines) && h.putNum(price, 1.25);
    const std::string key = wb::ticketKey(ymd, hms, number);
    for (int n = 1; n <= lines && ok; ++n)
      ok = d.append() && d.putChar(indent, *wb::lineKey(key, n)) && d.putChar(product, products[(i + n) % 4]) &&
           d.putNum(lineGross, lineGrossValue) && d.putNum(lineTare, lineTareValue);
  }
  ok = ok && h.commit() && d.commit();
  ws.closeAll();
  ws.select(1);
  return ok;
}

}  // namespace wbbench
