/*
 * Describes the menu bar and the tool bar as plain data, built with small helpers. Every
 * EntryRunner::run overload ends in the five-argument one. That overload checks permission for a
 * guarded position, runs a builtin through ShellActions, or otherwise calls the named registry
 * function. If the function is not there, it shows the not-available message titled with the
 * entry's caption.
 */
#include "shell/menu.h"

namespace wb {

namespace {

// The kind stays the default, Entry.
MenuNode entry(std::string label, std::string english, int position, int level, EntryAction action) {
  MenuNode n;
  n.label = std::move(label);
  n.english = std::move(english);
  n.position = position;
  n.level = level;
  n.action = std::move(action);
  return n;
}

MenuNode submenu(std::string label, std::string english, std::vector<MenuNode> children) {
  MenuNode n;
  n.kind = MenuNode::Kind::Submenu;
  n.label = std::move(label);
  n.english = std::move(english);
  n.children = std::move(children);
  return n;
}

MenuNode separator() {
  MenuNode n;
  n.kind = MenuNode::Kind::Separator;
  return n;
}

// The action has no builtin and no level appended; the function is looked up in the registry when
// the entry runs.
EntryAction call(std::string fn, EntryArgs args = {}) { return EntryAction{std::move(fn), std::move(args), false, Builtin::None}; }
EntryAction builtin(Builtin b) { return EntryAction{{}, {}, false, b}; }

// Calls TRPROC with 1.0 followed by the user's level at the entry's position. A level of 3 gives
// the arguments {1.0, 3.0}.
EntryAction weighing() {
  EntryAction a = call("TRPROC", {1.0});
  a.appendLevel = true;
  return a;
}

// The arguments are 1.0, the table number, and an empty string.
EntryAction popcode(double table) { return call("POPCODE", {1.0, table, std::string()}); }
EntryAction fontsel(double slot) { return call("FONTSEL", {slot}); }

}  // namespace

std::vector<MenuNode> BUILDMENU() {
  std::vector<MenuNode> bar;
  bar.push_back(entry("MMENU_PROCESS", "Weighing Process", 1, 1, weighing()));
  bar.push_back(entry("MMENU_REPORT", "Report Section", 2, 1, call("REPORT")));
  bar.push_back(submenu("MMENU_TABLE", "Code Table",
                        {
                            entry("MSUB1_CARTYPE", "Cartype Code", 3, 1, popcode(1)),
                            entry("MSUB1_COMPANY", "Company Code", 4, 1, popcode(2)),
                            entry("MSUB1_PRODUCT", "Product Code", 5, 1, popcode(3)),
                            entry("MSUB1_SUBCON", "Transport Code", 6, 1, popcode(4)),
                            separator(),
                            entry("MSUB1_USER", "User Code", 7, 1, popcode(5)),
                            separator(),
                            entry("MSUB1_REPORT", "Report Code", 8, 1, popcode(6)),
                        }));
  bar.push_back(submenu(
      "MMENU_FILE", "File Section",
      {
          entry("MSUB1_INDEX", "Maintenance", 9, 6, call("FGINDEX")),
          separator(),
          submenu("MSUB1_BACKUP", "BackUp Section",
                  {
                      entry("MSUB2_PROCBACK", "Weight BackUp", 10, 6, call("FGBACKUP", {1.0})),
                      separator(),
                      entry("MSUB2_TABLBACK", "Table BackUp", 10, 6, call("FGBACKUP", {2.0})),
                  }),
          entry("MSUB2_PROCDEL", "Delete Weight Data", 11, 6, call("FGDELETE", {1.0})),
          submenu("MSUB1_RESTORE", "Restore Section",
                  {
                      entry("MSUB2_PROCREST", "Weight Restore", 12, 6, call("FGRESTORE", {1.0})),
                      separator(),
                      entry("MSUB2_TABLREST", "Table Restore", 12, 6, call("FGRESTORE", {2.0})),
                  }),
      }));
  bar.push_back(submenu("MMENU_SYSTEM", "System Setting",
                        {
                            entry("MSUB1_VARIABLE", "Variable Setting", 13, 6, call("VARSET")),
                            separator(),
                            entry("MSUB1_PRINTER", "Printer SetUp", 0, 0, builtin(Builtin::PrinterSetup)),
                            separator(),
                            entry("MSUB1_FONT0", "System Font", 14, 6, fontsel(0)),
                            separator(),
                            entry("MSUB1_FONT1", "Report Font#1", 14, 6, fontsel(1)),
                            entry("MSUB1_FONT2", "Report Font#2", 14, 6, fontsel(2)),
                            entry("MSUB1_FONT3", "Report Font#3", 14, 6, fontsel(3)),
                            separator(),
                            entry("MSUB1_FONT4", "Ticket Font#1", 14, 6, fontsel(4)),
                            entry("MSUB1_FONT5", "Ticket Font#2", 14, 6, fontsel(5)),
                            entry("MSUB1_FONT6", "Ticket Font#3", 14, 6, fontsel(6)),
                            separator(),
                            entry("MSUB1_NOTE", "NotePad", 0, 0, builtin(Builtin::NotePad)),
                        }));
  // Unguarded like the other builtins, so Exit is never refused by a permission check.
  bar.push_back(entry("MMENU_EXIT", "Exit From Program", 0, 0, builtin(Builtin::Exit)));
  return bar;
}

std::span<const ToolButtonDef> toolBarButtons() {
  // Static, so the pointers that MainWindow captures stay valid. Each button repeats the position,
  // level and action of the matching menu entry, so a change to one has to be made to the other as
  // well.
  static const std::vector<ToolButtonDef> buttons = {
      {"library\\Process.bmp", "MMENU_PROCESS", "Weighing Process", 1, 1, weighing()},
      {"library\\Report.bmp", "MMENU_REPORT", "Report Section", 2, 1, call("REPORT")},
      {"library\\Index.bmp", "MSUB1_INDEX", "Maintenance", 9, 6, call("FGINDEX")},
      {"library\\Varia.bmp", "MSUB1_VARIABLE", "Variable Setting", 13, 6, call("VARSET")},
      {"library\\Printer.bmp", "MSUB1_PRINTER", "Printer SetUp", 0, 0, builtin(Builtin::PrinterSetup)},
      {"library\\Exit.bmp", "MMENU_EXIT", "Exit From Program", 0, 0, builtin(Builtin::Exit)},
  };
  return buttons;
}

bool EntryRunner::run(int position, int level, const EntryAction& action, const std::string& caption) {
  return run(position, level, action, caption, kNotAvailableText);
}

bool EntryRunner::run(int position, int level, const EntryAction& action, const std::string& caption,
                      const std::string& notAvailable) {
  // Positions of 0 or below skip the check. On refusal AUTHCHK has already shown its message, so
  // nothing more is shown here.
  if (position > 0 && !permissions_.AUTHCHK(position, level)) return false;
  switch (action.builtin) {
    case Builtin::PrinterSetup: actions_.printerSetup(); return true;
    case Builtin::NotePad: actions_.notePad(); return true;
    case Builtin::Exit: actions_.closeMainWindow(); return true;
    case Builtin::None: break;
  }
  EntryArgs args = action.args;
  // Appends the user's actual level at the position, not the entry's minimum level.
  if (action.appendLevel) args.emplace_back(static_cast<double>(permissions_.level(position)));
  if (registry_.call(action.function, args)) return true;
  messages_.info(notAvailable, caption);
  return false;
}

bool EntryRunner::run(const MenuNode& node, const LabelSource& labels) {
  // Both the caption and the not-available text go through the label source, falling back to their
  // English defaults.
  return run(node.position, node.level, node.action, labels.label(node.label, node.english),
             labels.label("MMESS_NOTAVAIL", kNotAvailableText));
}

bool EntryRunner::run(const ToolButtonDef& button, const LabelSource& labels) {
  return run(button.position, button.level, button.action, labels.label(button.label, button.english),
             labels.label("MMESS_NOTAVAIL", kNotAvailableText));
}

}  // namespace wb
