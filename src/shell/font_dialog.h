#pragma once
// FONTSEL: choosing the font of one of the seven font slots (0 the system
// font, 1 to 3 the report fonts, 4 to 6 the ticket fonts) and storing it in
// the settings variables and the Font section of the settings file.
//
// Report and ticket heights are stored as the font ratio (NFONTRATIO) times
// the height chosen, as a character height (negative); the chooser shows
// them at 1/ratio. The system font keeps the chosen height, positive.
#include <functional>
#include <optional>
#include <string>

#include "kit/font.h"
#include "shell/var_sink.h"

class QWidget;

namespace wb {

// The font chooser: screen fonts, no effects or colour. Returns nothing when
// cancelled. Heights and widths follow the Windows rule (negative height: a
// character height).
class FontChooser {
 public:
  virtual ~FontChooser() = default;
  virtual std::optional<kit::FontSpec> choose(const kit::FontSpec& initial) = 0;
};

// QFontDialog behind the chooser, without its effects and with a width entry
// (Qt's own dialog has none).
class QtFontChooser final : public FontChooser {
 public:
  explicit QtFontChooser(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<kit::FontSpec> choose(const kit::FontSpec& initial) override;

 private:
  QWidget* parent_;
};

// Decimal text of a number without blanks: whole numbers without a point,
// others with their decimals (trailing zeros dropped).
std::string fontNumberText(double v);

// Runs the font selection for `slot` (0..6; another slot does nothing).
// `makeFonts` is called first to make the font objects anew from the settings
// as they stand (the system font of every dialog). The Font keys are written
// to the settings file (VARFILE) whether or not a font was chosen.
// False when the settings file could not be written (the choice then holds
// for this run only; the caller tells the operator).
bool FONTSEL(int slot, VarSink& vars, FontChooser& chooser, const std::function<void()>& makeFonts = {});

}  // namespace wb
