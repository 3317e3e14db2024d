#include "weighing/weighing_entries.h"

#include <variant>

#include "indicator/weight_dialog.h"
#include "weighing/ticket_tables.h"
#include "weighing/weighing_dialog.h"

namespace wb::weighing {

bool CodesPicker::pick(int table, const std::string& value, const std::string& variable,
                       const std::function<void()>& redraw) {
  codes::PopcodeRequest r;
  r.mode = codes::kLookup;
  r.table = table;
  r.value = value;
  r.redrawEntry = redraw;
  r.variable = variable;
  r.returnAlias = "Wdata";
  std::optional<bool> result = codes_.POPCODE(r);
  return result.value_or(false);
}

void DialogWeightReader::READW(int n, indicator::WeightReceiver& receiver) {
  const MemVars& v = rt_.vars();
  indicator::WeightSettings s;
  auto take = [&v](std::string& target, const char* name) {
    if (v.exists(name)) target = v.text(name);
  };
  take(s.CCPORT, "CCPORT");
  take(s.CBAUD, "CBAUD");
  take(s.CSTABLE, "CSTABLE");
  take(s.CZEROW, "CZEROW");
  take(s.CDEMO, "CDEMO");
  take(s.NINTERV, "NINTERV");
  take(s.CWREAD, "CWREAD");
  take(s.FMWEIGHT, "FMWEIGHT");
  if (v.exists("CLANG")) s.language = static_cast<int>(v.number("CLANG"));
  indicator::WeightDialogServices services{s, rt_.labels(), rt_.messages(), port_, receiver, rt_.vars()};
  indicator::READW(n, services);
}

void registerWeighingEntries(EntryRegistry& registry, Runtime& rt, WeighingEntryServices services) {
  registerScreenFunctions(rt);
  auto picker = std::make_shared<CodesPicker>(services.codes);
  auto weights = std::make_shared<DialogWeightReader>(rt, services.indicatorPort);
  auto ui = std::make_shared<QtScreenUi>();
  Runtime* r = &rt;
  kit::Clock* clock = &services.clock;
  TicketOutput* output = services.output;
  registry.add("TRPROC", [r, picker, weights, ui, clock, output](const EntryArgs& args) {
    int level = 0;
    if (args.size() >= 2) {
      if (const double* d = std::get_if<double>(&args[1])) level = static_cast<int>(*d);
      else if (const std::string* s = std::get_if<std::string>(&args[1])) level = std::atoi(s->c_str());
    }
    TRPROC(ScreenServices{*r, *picker, *weights, *clock, output}, *ui, level);
  });
}

}  // namespace wb::weighing
