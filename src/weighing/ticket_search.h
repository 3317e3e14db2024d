#pragma once
// The ticket search dialog's rules, without widgets.
#include <memory>
#include <string>

#include "data/runtime.h"
#include "kit/browse.h"
#include "kit/table_rows.h"

namespace wb::weighing {

// The ticket search dialog's rules: a browse over the whole of WData in key
// order, Top, Bottom and Search. However the dialog ends, WData stays on the
// highlighted ticket.
class TicketSearch {
 public:
  explicit TicketSearch(Runtime& rt);
  ~TicketSearch();
  TicketSearch(const TicketSearch&) = delete;
  TicketSearch& operator=(const TicketSearch&) = delete;

  std::string title() const;
  std::string label(const char* name, const char* english) const { return rt_.labels().label(name, english); }

  kit::BrowseModel& model() { return list_->model(); }
  kit::ModelBrowse& browse() { return list_->browse(); }

  // Puts the highlighted ticket on the list's lowest row, with the tickets
  // before it above (how the list opens).
  void showCurrentLast();
  void top() { list_->top(); }
  void bottom() { list_->bottom(); }
  void search() { list_->search(searchText); }  // the Search button
  // Leaving the text field: searches when the text changed since the last
  // search, so leaving it after a Search (for Select, say) moves nothing.
  void leaveSearchText() { list_->leaveSearchEntry(searchText); }
  // The dialog has closed (by any means): WData stays on the highlighted row.
  void finish();

 private:
  Runtime& rt_;

 public:
  std::string searchText;  // 100 bytes, blank at the start

 private:
  std::unique_ptr<kit::SearchList> list_;
};

}  // namespace wb::weighing
