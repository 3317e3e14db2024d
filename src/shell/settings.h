#pragma once
// The settings file: where it is, every key it holds (settings and labels),
// and the start-up reading, font-height minimums, numeric conversions and
// write-back that work from that one table.
//
// All values go into public variables through a VarSink. Every settings
// variable holds text, except CLANG, CAMTDEC, CPRCDEC, NFONTRATIO and CPRNFAC,
// which start-up turns into numbers. Paths inside values keep their "\" as
// stored; they are turned into host paths only where a file is opened.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/services.h"
#include "shell/var_sink.h"

namespace wb {

class IniFile;

enum class KeyKind : std::uint8_t {
  Setting,    // a settings variable
  Label,      // a label, cut to the chosen language at start-up
  MonthList,  // a label kept whole: twelve month names for every language
};

// Done to a settings variable once all keys have been read.
enum class Conversion : std::uint8_t {
  None,
  Number,  // the number of its text
  Ratio,   // absolute value of its number, kept within 1 to 2
  Factor,  // the number of its text, at least 1
};

// Who writes a key back, besides the automatic write of a missing key.
enum WriteBack : std::uint8_t {
  kNoWriteBack = 0,
  kSaveIni = 1,        // SAVEINI
  kFontSelection = 2,  // font selection
};

// How SAVEINI turns the variable into the stored text.
enum class SaveFormat : std::uint8_t {
  Text,      // the text of the variable
  OneDigit,  // a whole number 0 to 9, written as one digit
  Decimals,  // the number with the decimals its text had when read
};

struct KeyDef {
  std::string_view section;
  std::string_view key;
  std::string_view variable;
  std::string_view builtin;  // built-in default, as stored
  KeyKind kind = KeyKind::Setting;
  Conversion conversion = Conversion::None;
  int fontMinimum = 0;  // CHKFONT: a height whose number is below this becomes its negative
  std::uint8_t writeBack = kNoWriteBack;
  SaveFormat saveFormat = SaveFormat::Text;
};

// Every key of the file in file order: the settings sections Main, Font,
// Path, Comm, Misc, Cond, Check, Format, then the label sections mMenu,
// mSub1, mSub2, mProc, mButt, mMess, mDial, mRepo.
std::span<const KeyDef> settingKeys();
const KeyDef* findSettingByVariable(std::string_view variable);

// The settings path of the run (the value of VARFILE): the first command-line
// argument, or ".\KOVRA.INI" when there is none.
std::string settingsPathFromArgs(int argc, const char* const* argv);

// The host path that reads and writes use for a settings path: ".ini" is
// appended when the path holds no "." at all, then "\" becomes "/" and each
// component is matched without regard to case.
std::string settingsFileHostPath(std::string_view varfile);

// The number of a text as the numeric conversion takes it: blanks at the
// start skipped, then an optional sign, digits and one decimal point;
// anything else ends it. No number gives 0. `decimals` counts the digits read
// after the point.
NumberVar numberOfText(std::string_view text);

// The whole start-up part of the settings: sets VARFILE, reads every key
// (writing back missing keys and keys holding their default), CHKFONT, the
// five conversions, LANGSEL, and SAVEINI when the file still does not exist.
// Never shows a message; a file that cannot be written leaves every setting
// at what could be read, or its built-in default.
void loadSettings(std::string_view varfile, VarSink& vars);

// The steps of loadSettings, for callers that need them one by one.
void readSettingKeys(IniFile& ini, VarSink& vars);
void convertSettingNumbers(VarSink& vars);

// Raises too small report and ticket font heights in the variables.
void CHKFONT(VarSink& vars);

// Runs CHKFONT and writes the 42 keys that SAVEINI owns to the file at
// VARFILE, in file order. False when the file could not be written (it then
// stays as it was).
bool SAVEINI(VarSink& vars);
// What the operator is told when the settings file could not be written, in
// the station's language.
std::string settingsNotWrittenText(const std::string& varfile, const LabelSource& labels);

// Runs CHKFONT and writes the font keys (face, width, height of slots 0 to 6,
// slot by slot) to the file at VARFILE. False when the file could not be
// written.
bool saveFontSettings(VarSink& vars);

}  // namespace wb
