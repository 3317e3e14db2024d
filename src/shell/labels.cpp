#include "shell/labels.h"

#include <cmath>

#include "shell/settings.h"

namespace wb {
namespace {

// Item n (from 1) of a comma-separated list, untrimmed; empty when the list
// has fewer items or n is not a whole number of at least 1.
// Same rule as SPLIT in text mode; fold into it once the shared helper exists.
std::string listItem(std::string_view list, double n, char separator = ',') {
  if (!(n >= 1) || n != std::floor(n)) return {};
  std::string text(list);
  text += separator;
  double count = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != separator) continue;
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
  for (const auto& [variable, pair] : programLabels()) vars.setText(variable, listItem(pair, n, '|'));
}

std::span<const std::pair<const char*, const char*>> programLabels() {
  // English and Thai, separated by "|" (a text may hold a comma).
  static const std::pair<const char*, const char*> labels[] = {
      {"MMESS_NOEDITOR", "No text editor was found on this machine.|ไม่พบโปรแกรมแก้ไขข้อความในเครื่องนี้"},
      {"MMESS_NOTAVAIL",
       "This function is not available in this version of the program.|ฟังก์ชันนี้ไม่มีในโปรแกรมรุ่นนี้"},
      // What was not stored when a write failed, and what stays.
      {"MMESS_NOTSAVED",
       "Not saved! The entry stays on the screen: save again when the cause is cured."
       "|ไม่ได้บันทึก! ข้อมูลยังอยู่บนหน้าจอ: บันทึกอีกครั้งเมื่อแก้ไขสาเหตุแล้ว"},
      {"MMESS_JNLBUSY",
       "Another station is changing a stored ticket and has not finished."
       "|สถานีอื่นกำลังแก้ไขตั๋วที่บันทึกไว้และยังทำไม่เสร็จ"},
      {"MMESS_NOTWRITTEN", "Not written! The table stays as it was.|ไม่ได้เขียนข้อมูล! ตารางยังคงเหมือนเดิม"},
      {"MMESS_ROWSKEPT",
       "Not written! The rows stay as they were shown.|ไม่ได้เขียนข้อมูล! ข้อมูลยังคงเหมือนที่แสดงไว้"},
      {"MMESS_NOTSTORED",
       "Not stored! The user's row stays as it was.|ไม่ได้จัดเก็บ! ข้อมูลผู้ใช้ยังคงเหมือนเดิม"},
      {"MMESS_REPWRITE", "Write error, the report is not printed|เขียนข้อมูลไม่ได้ จึงไม่พิมพ์รายงาน"},
      {"MMESS_REPBUSY",
       "A ticket is being saved at another station: the report is not printed. Try again in a moment."
       "|สถานีอื่นกำลังบันทึกตั๋วอยู่ จึงไม่พิมพ์รายงาน โปรดลองอีกครั้งในอีกสักครู่"},
      {"MMESS_REPHALF",
       "A ticket that another station left half saved could not be put back: the report is not printed."
       "|ไม่สามารถคืนสภาพตั๋วที่สถานีอื่นบันทึกค้างไว้ได้ จึงไม่พิมพ์รายงาน"},
      {"MMESS_INIWRITE",
       "not written! The settings hold until the program ends.|ไม่ได้เขียนแฟ้ม! ค่าที่ตั้งไว้ใช้ได้จนกว่าจะปิดโปรแกรม"},
  };
  return labels;
}

std::string VarLabelSource::label(std::string_view name, std::string_view englishDefault) const {
  if (std::optional<std::string> text = vars_.text(name)) return *text;
  return std::string(englishDefault);
}

}  // namespace wb
