#pragma once
// The permission string of the current user (CTRUSTEE): one level digit per
// function, position 1 first, and the check every guarded menu entry and
// tool-bar button runs before it calls its function.
#include <string_view>

#include "data/services.h"
#include "shell/var_sink.h"

namespace wb {

inline constexpr int kPermissionPositions = 42;

// Level of `position` (1-based): "0".."9" count as their value; any other
// character, and a position outside the text, counts as 0.
int permissionLevel(std::string_view trustee, int position);

class PermissionCheck {
 public:
  PermissionCheck(const VarSink& vars, MessageService& messages, const LabelSource& labels)
      : vars_(vars), messages_(messages), labels_(labels) {}

  // True when the level at `position` of CTRUSTEE is at least `level`;
  // otherwise shows the refusal (MDIAL_NOAUTH titled "PERMISSION") and
  // returns false. CTRUSTEE is read afresh on every call.
  bool AUTHCHK(int position, int level) const;

  // Level of `position` in CTRUSTEE as it stands now.
  int level(int position) const;

 private:
  const VarSink& vars_;
  MessageService& messages_;
  const LabelSource& labels_;
};

}  // namespace wb
