#pragma once
// The label set: captions and messages held in label variables, one text per
// language in each stored value ("English,Thai", more languages may follow).
#include <span>
#include <string>
#include <utility>
#include <string_view>

#include "data/services.h"
#include "shell/var_sink.h"

namespace wb {

// Cuts every label variable except the three month-name lists to item CLANG
// of its value. Run once at start-up, after CLANG has become a number.
// The program's own messages (MMESS_NOEDITOR, MMESS_NOTAVAIL, and those of a
// write that failed: MMESS_NOTSAVED, MMESS_JNLBUSY, MMESS_NOTWRITTEN, MMESS_ROWSKEPT,
// MMESS_NOTSTORED, MMESS_REPWRITE, MMESS_REPBUSY, MMESS_REPHALF,
// MMESS_INIWRITE) are cut to the same
// language from their built-in pairs; the settings file does not hold them.
void LANGSEL(VarSink& vars);
std::span<const std::pair<const char*, const char*>> programLabels();

// Captions by label variable name, straight from the variables; the English
// default only while a label variable does not exist.
class VarLabelSource final : public LabelSource {
 public:
  explicit VarLabelSource(const VarSink& vars) : vars_(vars) {}
  std::string label(std::string_view name, std::string_view englishDefault) const override;

 private:
  const VarSink& vars_;
};

}  // namespace wb
