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
    return cmd;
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
