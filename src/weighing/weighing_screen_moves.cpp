// Moving through the tickets of the weighing screen, searching, deleting and
// recalling tickets and lines, and the sixteen buttons as the view forwards them.
#include "weighing/weighing_screen.h"

#include "data/failure_notice.h"
#include "weighing/ticket_tables.h"

namespace wb::weighing {

namespace {

// A deletion or recall that failed without a fault of the engine telling why.
constexpr const char* kNotWrittenText = "Not written! The rows stay as they were shown.";

}  // namespace

// ---------------------------------------------------------------- navigation

void WeighingScreen::PROCMOVE(int nMove) {
  if (!open_) return;
  dbf::Area& w = wdata();
  select(w);
  switch (nMove) {
    case 1:
      w.skip(1);
      if (w.eof()) w.skip(-1);
      break;
    case 2:
      if (!w.bof()) w.skip(-1);
      break;
    case 3:
      w.goBottom();
      break;
    case 4:
      w.goTop();
      break;
    case 5: {
      TicketSearch search(rt_);
      if (ui) ui->runSearch(search);
      search.finish();
      break;
    }
    default:
      break;
  }
  select(w);
  if (view_) view_->processEvents();
}

// The question is asked about the state shown; the answer names the state
// wanted (Delete: marked, Cancel: recalled), which is then set on the rows as
// they are when locked, so a change another station made meanwhile is never
// turned back by a toggle.
void WeighingScreen::PDELETE() {
  if (!open_) return;
  dbf::Area& w = wdata();
  select(w);
  if (w.eof()) return;
  const bool marked = w.deleted();
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  const std::string text = marked ? label("MBUTT_CANCEL", "Cancel") : label("MBUTT_DEL", "Delete");
  if (!rt_.messages().yesNo(text, title)) return;
  FailureNotice notice(rt_);
  if (!writes_.markTicket(w.recNo(), !marked) && !writes_.toldWhy())
    notice.tell((writes_.journalBusy() ? label("MMESS_JNLBUSY", kJournalBusyText) + " " : std::string()) +
                           label("MMESS_ROWSKEPT", kNotWrittenText),
                title);
  select(w);
}

void WeighingScreen::DDELETE() {
  if (!open_) return;
  dbf::Area& d = detail();
  select(d);
  if (d.eof() || !lineBelongsTo(fieldText(d, "INDENT"), ticketKeyOf(wdata()))) {
    select(wdata());
    return;
  }
  const bool marked = d.deleted();
  const std::string title = label("MMENU_PROCESS", "Weighing Process");
  const std::string text = marked ? label("MBUTT_CANCEL", "Cancel") : label("MBUTT_DEL", "Delete");
  if (rt_.messages().yesNo(text, title)) {
    FailureNotice notice(rt_);
    if (!writes_.markLine(wdata().recNo(), d.recNo(), !marked) && !writes_.toldWhy())
      notice.tell((writes_.journalBusy() ? label("MMESS_JNLBUSY", kJournalBusyText) + " " : std::string()) +
                           label("MMESS_ROWSKEPT", kNotWrittenText),
                  title);
  }
  select(wdata());
}

// A ticket is judged by its row as the table holds it now, read under its
// lock: another station may have marked it since it was shown.
bool WeighingScreen::shownTicketMarkedNow() {
  dbf::Area& w = wdata();
  select(w);
  if (w.eof()) return false;
  if (!rt_.access().rereadCurrent()) return true;  // not read: acted on as refused (the engine has said why)
  return w.deleted();
}

// ---------------------------------------------------------------- buttons

void WeighingScreen::pressButton(int button, bool rightClick) {
  if (!open_ || button < 1 || button > kButtons || !buttonEnabled(button)) return;
  if (rightClick && button != kPrint) return;
  switch (button) {
    case kGross:
    case kTare:
      services_.weights.READW(button == kGross ? 1 : 2, *this);
      // However the weight dialog ended, Cancel is available.
      setButton(kCancel, true);
      break;
    case kAppendLine:
      DTADD();
      break;
    case kEraseLine:
      DDELETE();
      TRDISP();
      break;
    case kBack:
      PROCMOVE(2);
      TRDISP();
      break;
    case kNext:
      PROCMOVE(1);
      TRDISP();
      break;
    case kTop:
      PROCMOVE(4);
      TRDISP();
      break;
    case kBottom:
      PROCMOVE(3);
      TRDISP();
      break;
    case kAdd:
      TREDIT(1);
      break;
    case kEdit: {
      FailureNotice notice(rt_);
      if (shownTicketMarkedNow()) {
        if (!notice.told())
          rt_.messages().info(label("MMESS_DELDATA", "Mark Deleted Data!"), label("MMENU_PROCESS", "Weighing Process"));
        TRDISP();  // shows the ticket as it is now
      } else {
        TREDIT(2);
      }
      break;
    }
    case kDelete:
      PDELETE();
      TRDISP();
      break;
    case kSearch:
      PROCMOVE(5);
      TRDISP();
      break;
    case kSave:
      TRSAVE();
      break;
    case kCancel:
      PCANCEL();
      TRDISP();
      break;
    case kPrint: {
      // Printing judges the ticket's mark on the row as it is now itself.
      if (services_.output && !wdata().eof()) services_.output->PROPRN(rightClick ? 2 : 1);
      select(wdata());
      TRDISP();
      break;
    }
    default:
      break;
  }
}

void WeighingScreen::lineActivated() {
  // The list's rows are stored lines while browsing and while a new line is
  // entered (the list stays enabled there); while a ticket is entered or
  // edited the list is closed and the shown line may not be a stored one.
  if (!open_ || !services_.output || (step() != kBrowsing && step() != kNewLine)) return;
  services_.output->BARPRN();
  if (dbf::Area* w = areaOf(kWDataAlias)) select(*w);
}

}  // namespace wb::weighing
