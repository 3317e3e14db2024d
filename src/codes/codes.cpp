#include "codes/codes.h"

#include "codes/picker.h"
#include "data/expr/public_variables.h"
#include "shell/permission.h"

namespace wb::codes {

Codes::Codes(Runtime& rt, CodesUi& ui, kit::Beeper& beeper, HashCost cost)
    : rt_(rt), ui_(ui), beeper_(beeper), cost_(cost) {}

Codes::~Codes() = default;

int Codes::level(int position) const { return permissionLevel(rt_.vars().text("CTRUSTEE"), position); }

std::string Codes::label(const Label& l) const {
  if (!l.name || !*l.name) return l.englishText;
  return rt_.labels().label(l.name, l.englishText);
}

const CodeTableDef* Codes::tableOrMessage(int table) {
  const CodeTableDef* def = codeTable(table);
  if (!def) {
    rt_.messages().info("There is no code table number " + std::to_string(table) + ".",
                        label("MMENU_TABLE", "Code Table"));
  }
  return def;
}

std::optional<bool> Codes::POPCODE(const PopcodeRequest& request) {
  const CodeTableDef* def = tableOrMessage(request.table);
  if (!def) return std::nullopt;
  // The picker's state, from its start; released when a lookup returns
  // from its dialog. Every other way out leaves it as it stands until the
  // next picker starts (or the program ends), which releases it first.
  keptState_.reset();
  auto state = std::make_unique<PublicVariables>(
      rt_.vars(), std::vector<std::pair<std::string, Value>>{{"LPACCEPT", Value::logical(false)},
                                                             {"CGET1", Value(std::string(kPickerTextWidth, ' '))},
                                                             {"CGET2", Value(std::string(kPickerTextWidth, ' '))},
                                                             {"OGET1", Value::logical(false)},
                                                             {"OGET2", Value::logical(false)}});
  auto keep = [&] { keptState_ = std::move(state); };
  const int level = this->level(def->permissionPosition());
  dbf::Workspace& ws = rt_.tables();

  if (dbf::Area* open = ws.area(def->openName)) {
    ws.select(open->number());
  } else if (!rt_.access().OPEN(rt_.tableFolder(), def->openName, "code", false, def->openName, def->openName)) {
    ws.closeAll();
    keep();
    return std::nullopt;
  }
  dbf::Area& a = ws.current();
  const bool lookup = request.mode == kLookup;

  auto finishLookup = [&](const std::string& code) {
    rt_.vars().set(request.variable, Value(code));
    if (request.redrawEntry) request.redrawEntry();
    if (!request.returnAlias.empty()) ws.select(request.returnAlias);
  };

  // The value as the caller holds it, padded or not: a value at least as
  // wide as the code matches that code only, a shorter one the first code
  // that begins with it.
  std::string start;
  if (a.seekBytes(upperAscii(request.value))) {
    if (lookup) {
      const int f = a.fieldIndex("CODE");
      finishLookup(f >= 0 ? a.getChar(f) : std::string());
      keep();
      return true;
    }
    start = request.value;
  } else {
    const std::string trimmed = upperAscii(trimBlanks(request.value));
    if (a.seekBytes(trimmed)) {
      start = trimmed;
    } else {
      a.goTop();
    }
  }

  bool accepted = false;
  {
    PickerController picker(*this, *def, request.mode, level, request.allowMaintenance, start);
    ui_.runPicker(picker);
    accepted = picker.accepted();
  }
  if (!lookup) {
    ws.closeAll();
    keep();
    return std::nullopt;
  }
  dbf::Area* code = ws.area(def->openName);
  std::string value = request.value;
  if (accepted && code) {
    const int f = code->fieldIndex("CODE");
    value = f >= 0 ? code->getChar(f) : std::string();
  }
  finishLookup(value);
  return accepted;
}

}  // namespace wb::codes
