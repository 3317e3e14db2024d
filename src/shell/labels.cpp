#include "shell/labels.h"

#include <cmath>

#include "shell/settings.h"

namespace wb {
namespace {

// Item n (from 1) of a comma-separated list, untrimmed; empty when the list
// has fewer items or n is not a whole number of at least 1.
// Same rule as SPLIT in text mode; fold into it once the shared helper exists.
std::string listItem(std::string_view list, double n) {
  if (!(n >= 1) || n != std::floor(n)) return {};
  std::string text(list);
  text += ',';
  double count = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') continue;
    if (++count == n) return text.substr(start, i - start);
    start = i + 1;
  }
  return {};
}

}  // namespace

void LANGSEL(VarSink& vars) {
  std::optional<NumberVar> lang = vars.number("CLANG");
  double n = lang ? lang->value : 0;
  for (const KeyDef& k : settingKeys()) {
    if (k.kind != KeyKind::Label) continue;
    if (std::optional<std::string> value = vars.text(k.variable))
      vars.setText(k.variable, listItem(*value, n));
  }
  // The program's own messages, which the settings file does not hold, in
  // the same language.
  for (const auto& [variable, pair] : programLabels()) vars.setText(variable, listItem(pair, n));
}

std::span<const std::pair<const char*, const char*>> programLabels() {
  static const std::pair<const char*, const char*> labels[] = {
      {"MMESS_NOEDITOR", "No text editor was found on this machine.,ไม่พบโปรแกรมแก้ไขข้อความในเครื่องนี้"},
      {"MMESS_NOTAVAIL",
       "This function is not available in this version of the program.,ฟังก์ชันนี้ไม่มีในโปรแกรมรุ่นนี้"},
  };
  return labels;
}

std::string VarLabelSource::label(std::string_view name, std::string_view englishDefault) const {
  if (std::optional<std::string> text = vars_.text(name)) return *text;
  return std::string(englishDefault);
}

}  // namespace wb
