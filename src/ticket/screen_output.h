#pragma once
// The weighing screen's Print button and serial send, served by the ticket
// output of this folder.
#include "data/runtime.h"
#include "ticket/ticket_output.h"
#include "weighing/weighing_screen.h"

namespace wb::ticket {

class ScreenTicketOutput final : public weighing::TicketOutput {
 public:
  ScreenTicketOutput(Runtime& rt, TicketServices& services) : rt_(rt), services_(services) {}
  void PROPRN(int templateSet) override { wb::ticket::PROPRN(rt_, services_, templateSet); }
  void BARPRN() override { wb::ticket::BARPRN(rt_, services_); }

 private:
  Runtime& rt_;
  TicketServices& services_;
};

}  // namespace wb::ticket
