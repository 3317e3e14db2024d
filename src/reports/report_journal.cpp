/*
 * Runs the journal step that precedes a report's data copy and turns its outcome into true or
 * false. On failure it tells the operator once, with the report's title on the notice. The
 * selected area survives the step.
 */
#include "reports/report_journal.h"

#include "data/failure_notice.h"
#include "data/runtime.h"
#include "weighing/ticket_writes.h"

namespace wb::reports {

bool settleTicketJournal(Runtime& rt, const std::string& title) {
  FailureNotice notice(rt);
  weighing::TicketWrites writes(rt);
  // settleLeftover may leave another area selected, so the caller's area is noted here and
  // selected again before the outcome is read.
  const int selected = rt.tables().selected();
  const weighing::TicketWrites::Settled settled = writes.settleLeftover(weighing::TicketWrites::kJournalWait);
  rt.tables().select(selected);
  switch (settled) {
    case weighing::TicketWrites::Settled::Clear:
      return true;
    case weighing::TicketWrites::Settled::Busy:
      notice.tell(rt.labels().label("MMESS_REPBUSY", "A ticket is being saved at another station: the report is not "
                                                     "printed. Try again in a moment."),
                  title);
      return false;
    // Failed, and any outcome not named here, falls through to the half-saved message below.
    case weighing::TicketWrites::Settled::Failed:
      break;
  }
  notice.tell(rt.labels().label("MMESS_REPHALF", "A ticket that another station left half saved could not be put "
                                                 "back: the report is not printed."),
              title);
  return false;
}

}  // namespace wb::reports
