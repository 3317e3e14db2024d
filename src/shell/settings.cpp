#include "shell/settings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/dbf/paths.h"
#include "shell/ini.h"
#include "shell/labels.h"

namespace wb {
namespace {

constexpr std::string_view kDefaultSettingsPath = ".\\KOVRA.INI";

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Decimal text of a number with a given count of decimals, without blanks.
std::string numberText(double value, int decimals) {
  int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (n <= 0) return "0";
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
  out.resize(static_cast<size_t>(n));
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);  // no "-0.0"
  return out;
}

// The stored text SAVEINI writes for a key, or nothing when the key is to be
// left as it stands in the file.
std::optional<std::string> savedText(const KeyDef& k, const VarSink& vars) {
  switch (k.saveFormat) {
    case SaveFormat::Text:
      return vars.text(k.variable);
    case SaveFormat::OneDigit: {
      std::optional<NumberVar> n = vars.number(k.variable);
      if (!n) return std::nullopt;
      // A language number that one digit cannot hold (negative, not whole,
      // above 9) came from a hand edit; the stored text is kept rather than
      // replaced by a different language.
      if (n->value < 0 || n->value > 9 || n->value != std::floor(n->value)) return std::nullopt;
      return std::string(1, static_cast<char>('0' + static_cast<int>(n->value)));
    }
    case SaveFormat::Decimals: {
      std::optional<NumberVar> n = vars.number(k.variable);
      if (!n) return std::nullopt;
      return numberText(n->value, n->decimals);
    }
  }
  return std::nullopt;
}

bool writeKeys(VarSink& vars, std::uint8_t writer) {
  CHKFONT(vars);
  std::optional<std::string> varfile = vars.text("VARFILE");
  if (!varfile) return true;  // no settings file in use: nothing to write
  IniFile ini(settingsFileHostPath(*varfile));
  ini.beginBatch();
  for (const KeyDef& k : settingKeys()) {
    if (!(k.writeBack & writer)) continue;
    if (std::optional<std::string> value = savedText(k, vars)) ini.write(k.section, k.key, *value);
  }
  return ini.commit();
}

}  // namespace

std::string settingsPathFromArgs(int argc, const char* const* argv) {
  if (argc > 1 && argv[1]) return argv[1];
  return std::string(kDefaultSettingsPath);
}

std::string settingsFileHostPath(std::string_view varfile) {
  std::string stored(varfile);
  if (stored.find('.') == std::string::npos) stored += ".ini";
  return resolvePath(stored);
}

NumberVar numberOfText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string digits;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) digits += text[i++];
  bool point = false;
  bool any = false;
  int decimals = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      digits += c;
      point = true;
    } else {
      break;
    }
  }
  if (!any) return {};
  double value = std::strtod(digits.c_str(), nullptr);
  if (!std::isfinite(value)) return {};
  if (value == 0) value = 0;  // no negative zero
  return {value, decimals};
}

void readSettingKeys(IniFile& ini, VarSink& vars) {
  for (const KeyDef& k : settingKeys()) vars.setText(k.variable, ini.get(k.section, k.key, k.builtin));
}

void CHKFONT(VarSink& vars) {
  for (const KeyDef& k : settingKeys()) {
    if (k.fontMinimum <= 0) continue;
    std::optional<std::string> height = vars.text(k.variable);
    if (!height) continue;
    if (std::fabs(numberOfText(*height).value) < k.fontMinimum)
      vars.setText(k.variable, "-" + std::to_string(k.fontMinimum));
  }
}

void convertSettingNumbers(VarSink& vars) {
  for (const KeyDef& k : settingKeys()) {
    if (k.conversion == Conversion::None) continue;
    std::optional<std::string> t = vars.text(k.variable);
    if (!t) continue;  // converted already
    NumberVar n = numberOfText(*t);
    switch (k.conversion) {
      case Conversion::Number:
        break;
      case Conversion::Ratio:
        n.value = std::fabs(n.value);
        if (n.value > 2) n = {2, 0};
        if (n.value < 1) n = {1, 0};
        break;
      case Conversion::Factor:
        if (n.value < 1) n = {1, 0};
        break;
      case Conversion::None:
        break;
    }
    vars.setNumber(k.variable, n.value, n.decimals);
  }
}

void loadSettings(std::string_view varfile, VarSink& vars) {
  vars.setText("VARFILE", std::string(varfile));
  IniFile ini(settingsFileHostPath(varfile));
  // Every key missing from the file (all of them at a first start) is
  // written back in one write of the whole file, not one write per key.
  ini.beginBatch();
  readSettingKeys(ini, vars);
  ini.commit();  // a failed write is ignored
  CHKFONT(vars);
  convertSettingNumbers(vars);
  LANGSEL(vars);
  // A start goes on without the file: its keys have their defaults.
  if (!fileExists(settingsFileHostPath(varfile))) (void)SAVEINI(vars);
}

std::string settingsNotWrittenText(const std::string& varfile, const LabelSource& labels) {
  return varfile + " : " + labels.label("MMESS_INIWRITE", "not written! The settings hold until the program ends.");
}

bool SAVEINI(VarSink& vars) { return writeKeys(vars, kSaveIni); }

bool saveFontSettings(VarSink& vars) { return writeKeys(vars, kFontSelection); }

}  // namespace wb
