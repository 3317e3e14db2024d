#pragma once
// Ticket output: the printed ticket (PROPRN, left and right click on the
// weighing screen's Print button) and the serial ticket (BARPRN, a double or
// right click on a ticket line), both laid out by templates in the table
// folder and loaded into the user's own work table "P_" + CUSER in CDRV4.
//
// Both expect the weighing screen's tables open: "wdata" on the ticket,
// "detail" ordered by the line key (on the clicked line for BARPRN). On
// return "wdata" is the current table; PROPRN puts "detail" back on its row.
#include <functional>
#include <memory>
#include <string>

#include "kit/printing.h"
#include "kit/serial_port.h"
#include "kit/services.h"

namespace wb {
class Runtime;
}

namespace wb::ticket {

// The machine services ticket output needs besides the runtime (messages come
// from the runtime).
struct TicketServices {
  TicketServices(kit::PrintService& printService, kit::Beeper& beeperService)
      : printing(printService), beeper(beeperService) {}
  kit::PrintService& printing;
  kit::Beeper& beeper;
  // A new, closed serial port; the output opens it by "COM" + digit.
  std::function<std::unique_ptr<SerialPort>()> makePort = [] { return makePosixSerialPort(1024); };
  // Holds the thread for the pause after every serial template line.
  std::function<void(double seconds)> pause;
  // Lets the window system process pending events after a print (optional).
  std::function<void()> processEvents;
};

// Seconds the template work table is retried for.
inline constexpr double kPrintOpenSeconds = 10;
inline constexpr double kSerialOpenSeconds = 5;
inline constexpr double kSerialLinePause = 0.1;

// The template file for a print with set 1 or 2: CDRV1 + vehicle type + "1.txt"
// (or "2.txt") when it exists, else CDRV1 + "TICKET.txt" (or "PRINT.txt").
// A host path.
std::string ticketTemplatePath(Runtime& rt, int set);
// The serial template: CDRV1 + vehicle type + ".Bar" when it exists, else
// CDRV1 + "Ticket.Bar". A host path.
std::string serialTemplatePath(Runtime& rt);
// The name of the user's template work table, "P_" + trimmed CUSER, which
// the messages about it show.
std::string workTableName(Runtime& rt);
// The work table in CDRV4 (host path without extension); "" when the user
// code cannot make a safe file name.
std::string workTablePath(Runtime& rt);

// Prints the current ticket with template set 1 or 2.
void PROPRN(Runtime& rt, TicketServices& services, int set);
inline void printTicket(Runtime& rt, TicketServices& services, int set) { PROPRN(rt, services, set); }

// Sends the serial ticket for the current ticket and line.
void BARPRN(Runtime& rt, TicketServices& services);
inline void sendTicket(Runtime& rt, TicketServices& services) { BARPRN(rt, services); }

// The serial output's port and line settings from CBARCODE ("1,9600,N,8,1"):
// the port "COM" + digit and the mode text (characters 3-12); no port when the
// first character is not 1-9.
struct SerialTarget {
  std::string port;  // "COM1".."COM9"; "" switches serial output off
  std::string mode;  // "9600,N,8,1"
};
SerialTarget serialTarget(const std::string& barcodeSetting);

// Registers PROPRN(nSet), PRINTXT(cSection) and BARPRN() as expression
// functions. The services must outlive the runtime's use of them. PRINTXT
// acts only while a print is running; none of them runs inside itself.
void registerTicketFunctions(Runtime& rt, TicketServices& services);

}  // namespace wb::ticket
