#include "errors/editor_opener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdlib>

namespace wb {

namespace {

QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const char* const kTextEditors[] = {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                    "pluma", "xed", "featherpad", "leafpad", "geany"};

// Editors that need a terminal: started from a window program they would run
// with nobody to see them.
const char* const kTerminalEditors[] = {"vi",   "vim", "nvim",  "view", "vim.basic", "vim.tiny", "nano", "pico",
                                        "ed",   "ex",  "joe",   "jed",  "jstar",     "micro",    "mcedit", "ne",
                                        "mg",   "kak", "hx",    "helix", "less",     "more",     "most",   "emacs-nox",
                                        "zile", "jove", "elvis", "nvi",  "rnano",    "vis",      "dte"};

// Terminal programs and the argument after which the command follows.
const std::pair<const char*, const char*> kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xfce4-terminal", "-x"},
    {"mate-terminal", "-x"},       {"lxterminal", "-e"},     {"qterminal", "-e"}, {"kitty", ""},
    {"alacritty", "-e"},           {"xterm", "-e"}};

bool needsTerminal(const std::string& program) {
  const std::string base = program.substr(program.find_last_of('/') + 1);
  for (const char* name : kTerminalEditors)
    if (base == name) return true;
  return false;
}

}  // namespace

std::optional<EditorCommand> chooseEditor(
    const std::string& path, const std::function<std::string(const char*)>& env,
    const std::function<std::string(const std::string&)>& findExecutable) {
  for (const char* var : {"VISUAL", "EDITOR"}) {
    std::string value = env(var);
    if (value.empty()) continue;
    // The variable may carry options ("code --wait"); they come from the
    // user's own environment, the file name is added as its own argument.
    QStringList words = QProcess::splitCommand(fromBytes(value));
    if (words.isEmpty()) continue;
    std::string program = findExecutable(words.takeFirst().toStdString());
    if (program.empty()) continue;
    EditorCommand cmd{program, {}};
    for (const QString& w : words) cmd.args.push_back(w.toStdString());
    cmd.args.push_back(path);
    if (!needsTerminal(program)) return cmd;
    // A terminal editor runs in a terminal window of its own; without a
    // terminal program it is passed over.
    for (const auto& [terminal, flag] : kTerminals) {
      std::string term = findExecutable(terminal);
      if (term.empty()) continue;
      EditorCommand inTerminal{term, {}};
      if (*flag) inTerminal.args.push_back(flag);
      inTerminal.args.push_back(cmd.program);
      inTerminal.args.insert(inTerminal.args.end(), cmd.args.begin(), cmd.args.end());
      return inTerminal;
    }
  }
  std::string program = findExecutable("xdg-open");
  if (!program.empty()) return EditorCommand{program, {path}};
  for (const char* name : kTextEditors) {
    program = findExecutable(name);
    if (!program.empty()) return EditorCommand{program, {path}};
  }
  return std::nullopt;
}

bool DesktopEditorOpener::open(const std::string& path) {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  auto find = [](const std::string& name) {
    return QStandardPaths::findExecutable(fromBytes(name)).toStdString();
  };
  std::optional<EditorCommand> cmd = chooseEditor(path, env, find);
  if (!cmd) return false;
  QStringList args;
  for (const std::string& a : cmd->args) args << fromBytes(a);
  return QProcess::startDetached(fromBytes(cmd->program), args);
}

}  // namespace wb
