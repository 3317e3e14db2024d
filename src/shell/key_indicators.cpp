/*
 * Keeps the Num, Caps and Ins indicator states. readLockLights scans the LED folder for lock
 * lights, refresh copies only the lights found into the states, and keyPressed toggles the
 * matching state on each press, so the states follow the keys between refreshes.
 */
#include "shell/key_indicators.h"

#include <filesystem>
#include <fstream>

namespace wb {

namespace {

// Qt::Key_Insert, Qt::Key_CapsLock, Qt::Key_NumLock (this file stays free of Qt).
constexpr int kKeyInsert = 0x01000006;
constexpr int kKeyCapsLock = 0x01000024;
constexpr int kKeyNumLock = 0x01000025;

}  // namespace

LockLights readLockLights(const std::string& ledsFolder) {
  LockLights out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ledsFolder, ec)) {
    const std::string name = entry.path().filename().string();
    std::optional<bool>* light = nullptr;
    if (name.ends_with("::numlock")) light = &out.num;
    else if (name.ends_with("::capslock")) light = &out.caps;
    if (!light) continue;
    std::ifstream in(entry.path() / "brightness");
    int level = 0;
    if (!(in >> level)) continue;
    *light = light->value_or(false) || level > 0;
  }
  return out;
}

void KeyIndicators::refresh() {
  const LockLights l = lights_ ? lights_() : LockLights{};
  if (l.num) states_.num = *l.num;
  if (l.caps) states_.caps = *l.caps;
}

void KeyIndicators::keyPressed(int qtKey) {
  if (qtKey == kKeyInsert) states_.ins = !states_.ins;
  if (qtKey == kKeyNumLock) states_.num = !states_.num;
  if (qtKey == kKeyCapsLock) states_.caps = !states_.caps;
}

}  // namespace wb
