#pragma once
// Opens a file in the desktop's text editor: $VISUAL or $EDITOR when set and
// found (an editor that needs a terminal, such as vi, in a terminal window;
// passed over when there is no terminal program), else xdg-open, else the
// first text editor found on the PATH. The
// program is started detached with the file as a separate argument, never
// through a shell, so no file name can turn into a command.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_handler.h"

namespace wb {

struct EditorCommand {
  std::string program;  // full path
  std::vector<std::string> args;
};

// `env` gives an environment variable ("" when unset); `findExecutable` the
// full path of a program name ("" when not found).
std::optional<EditorCommand> chooseEditor(
    const std::string& path, const std::function<std::string(const char*)>& env,
    const std::function<std::string(const std::string&)>& findExecutable);

class DesktopEditorOpener : public TextEditorOpener {
 public:
  bool open(const std::string& path) override;
};

}  // namespace wb
