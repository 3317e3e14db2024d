// The table of every key of the settings file, in file order.
#include "shell/settings.h"

namespace wb {
namespace {

// Most keys are built here: a plain Setting with no conversion, a zero in the slot that fontHeight
// uses for its minimum, and text saving. writeBack defaults to kNoWriteBack, so an entry passes
// kSaveIni, alone or ORed with kFontSelection, only when it needs those flags. For example,
// "Comm"/"W.Read" gives CWREAD, default "1", with no write-back, while "Comm"/"BaudRate" passes
// kSaveIni.
constexpr KeyDef text(std::string_view section, std::string_view key, std::string_view variable,
                      std::string_view builtin, std::uint8_t writeBack = kNoWriteBack) {
  // The values are positional, so each one lands in the KeyDef field at its place: section, key,
  // variable, builtin, kind, conversion, minimum, write-back flags, save format. Every maker below
  // keeps this same order, so if KeyDef's fields change, all of them must change with it.
  return {section, key, variable, builtin, KeyKind::Setting, Conversion::None, 0, writeBack,
          SaveFormat::Text};
}

// Height1 to Height6 use this maker. Height0 goes through text with the same two flags and a zero
// minimum. The flags are fixed to kSaveIni | kFontSelection, so each height is written back and
// counts as part of font selection. For example, Height5 has the default "50" and a minimum of 30,
// and Height1 to Height3 have a minimum of 16.
constexpr KeyDef fontHeight(std::string_view section, std::string_view key,
                            std::string_view variable, std::string_view builtin, int minimum) {
  // This is the only maker that puts a caller's number in the minimum slot. The other makers all
  // store 0 there.
  return {section,    key, variable, builtin, KeyKind::Setting, Conversion::None,
          minimum,    kSaveIni | kFontSelection,        SaveFormat::Text};
}

// This is the only maker where the caller picks the conversion and the save format, and five keys
// use it. Language is Number, written back as OneDigit. Ratio is Conversion::Ratio with no
// write-back. Factor is Conversion::Factor, written back as Decimals. AmtDec and PrcDec are Number
// with no write-back, saved as text.
constexpr KeyDef converted(std::string_view section, std::string_view key,
                           std::string_view variable, std::string_view builtin,
                           Conversion conversion, std::uint8_t writeBack, SaveFormat format) {
  // The kind stays Setting and the minimum stays 0, so a converted key cannot also carry a minimum
  // the way font heights do.
  return {section, key, variable, builtin, KeyKind::Setting, conversion, 0, writeBack, format};
}

// A label's default holds its English item, ",", and its Thai item.
constexpr KeyDef label(std::string_view section, std::string_view key, std::string_view variable,
                       std::string_view builtin) {
  // Labels are never written back and are saved as text. Every key from the [mMenu] section to the
  // [mRepo] section uses this maker except the three month lists. Callers pass their own fallback
  // alongside the label name. For example, startup asks for MBUTT_OK with "OK", while this table's
  // default holds both items.
  return {section, key, variable, builtin, KeyKind::Label, Conversion::None, 0, kNoWriteBack,
          SaveFormat::Text};
}

// Its own kind marks defaults that hold twelve comma-separated month names rather than an English
// and a Thai item. Only MMESS_MONTH1 to MMESS_MONTH3 use it.
constexpr KeyDef monthList(std::string_view section, std::string_view key,
                           std::string_view variable, std::string_view builtin) {
  // Like labels, month lists are never written back and are saved as text. Only the kind sets them
  // apart.
  return {section, key, variable, builtin, KeyKind::MonthList, Conversion::None, 0, kNoWriteBack,
          SaveFormat::Text};
}

// clang-format off
constexpr KeyDef kKeys[] = {
    // [Main]
    text("Main", "Name", "CHLINE", "", kSaveIni),
    text("Main", "Address1", "CHADDR1", "DORVEX CO.,LTD.", kSaveIni),
    text("Main", "Address2", "CHADDR2", "VELANTA", kSaveIni),
    text("Main", "Address3", "CHADDR3", "THAILAND", kSaveIni),
    text("Main", "Tax ID", "CHTAXID", "12345678", kSaveIni),
    converted("Main", "Language", "CLANG", "2", Conversion::Number, kSaveIni, SaveFormat::OneDigit),
    // [Font]
    text("Font", "Font0", "CFONT0", "MS Sans Serif", kSaveIni | kFontSelection),
    text("Font", "Width0", "CWIDTH0", "0", kSaveIni | kFontSelection),
    text("Font", "Height0", "CHEIGHT0", "-10", kSaveIni | kFontSelection),
    text("Font", "Font1", "CFONT1", "EucrosiaUPC", kSaveIni | kFontSelection),
    text("Font", "Width1", "CWIDTH1", "0", kSaveIni | kFontSelection),
    fontHeight("Font", "Height1", "CHEIGHT1", "-10", 16),
    text("Font", "Font2", "CFONT2", "EucrosiaUPC", kSaveIni | kFontSelection),
    text("Font", "Width2", "CWIDTH2", "0", kSaveIni | kFontSelection),
    fontHeight("Font", "Height2", "CHEIGHT2", "-10", 16),
    text("Font", "Font3", "CFONT3", "EucrosiaUPC", kSaveIni | kFontSelection),
    text("Font", "Width3", "CWIDTH3", "0", kSaveIni | kFontSelection),
    fontHeight("Font", "Height3", "CHEIGHT3", "-10", 16),
    text("Font", "Font4", "CFONT4", "EucrosiaUPC", kSaveIni | kFontSelection),
    text("Font", "Width4", "CWIDTH4", "8", kSaveIni | kFontSelection),
    fontHeight("Font", "Height4", "CHEIGHT4", "30", 30),
    text("Font", "Font5", "CFONT5", "EucrosiaUPC", kSaveIni | kFontSelection),
    text("Font", "Width5", "CWIDTH5", "16", kSaveIni | kFontSelection),
    fontHeight("Font", "Height5", "CHEIGHT5", "50", 30),
    text("Font", "Font6", "CFONT6", "EucrosiaUPC", kSaveIni | kFontSelection),
    text("Font", "Width6", "CWIDTH6", "24", kSaveIni | kFontSelection),
    fontHeight("Font", "Height6", "CHEIGHT6", "80", 30),
    text("Font", "Pen1", "CPEN1", "1", kSaveIni),
    text("Font", "Pen2", "CPEN2", "3", kSaveIni),
    text("Font", "Pen3", "CPEN3", "6", kSaveIni),
    converted("Font", "Ratio", "NFONTRATIO", "1", Conversion::Ratio, kNoWriteBack, SaveFormat::Text),
    // [Path]
    text("Path", "Table", "CDRV1", ".\\", kSaveIni),
    text("Path", "Exe", "CDRV2", ".\\", kSaveIni),
    text("Path", "BackUp", "CDRV3", "A:\\", kSaveIni),
    text("Path", "Work", "CDRV4", ".\\WORK\\", kSaveIni),
    // [Comm]
    text("Comm", "Default", "CCPORT", "1", kSaveIni),
    text("Comm", "BaudRate", "CBAUD", "1200", kSaveIni),
    text("Comm", "W.Read", "CWREAD", "1"),
    text("Comm", "Stable", "CSTABLE", "4"),
    text("Comm", "Timer", "NINTERV", "300"),
    text("Comm", "Zero", "CZEROW", "0"),
    text("Comm", "BarCode", "CBARCODE", "1,9600,N,8,1"),
    // [Misc]
    text("Misc", "Process", "CPROCESS", "123456"),
    text("Misc", "PageL", "CPAGEL", "60", kSaveIni),
    text("Misc", "Printer", "CPRINTER", "Y", kSaveIni),
    text("Misc", "Carry", "CCARRY", "N", kSaveIni),
    converted("Misc", "Factor", "CPRNFAC", "2.0", Conversion::Factor, kSaveIni, SaveFormat::Decimals),
    text("Misc", "Ticket", "CTICPRN", "NY", kSaveIni),
    text("Misc", "Track", "CTRACK", ""),
    text("Misc", "Decimal", "CDECCOR", "Y"),
    text("Misc", "Round", "CDEMO", "1"),
    text("Misc", "Feed", "CPLENGHT", "5", kSaveIni),
    // [Cond]
    text("Cond", "CarType", "TYPCOND", ""),
    text("Cond", "Company", "COMCOND", ""),
    text("Cond", "Product", "PROCOND", ""),
    text("Cond", "Subcon", "SUBCOND", ""),
    text("Cond", "Remark1", "RK1COND", ""),
    text("Cond", "Remark2", "RK2COND", ""),
    text("Cond", "Remark3", "RK3COND", ""),
    text("Cond", "Adj_W", "AJWCOND", ""),
    text("Cond", "Adj_M", "AJMCOND", ""),
    text("Cond", "Qty", "QTYCOND", ""),
    text("Cond", "Price", "PRCCOND", ""),
    text("Cond", "Amount", "AMTCOND", ""),
    text("Cond", "Total", "TOTCOND", ""),
    // [Check]
    text("Check", "Remark1", "REM1CHK", ""),
    text("Check", "Remark2", "REM2CHK", ""),
    text("Check", "Remark3", "REM3CHK", ""),
    // [Format]
    converted("Format", "AmtDec", "CAMTDEC", "2", Conversion::Number, kNoWriteBack, SaveFormat::Text),
    converted("Format", "PrcDec", "CPRCDEC", "2", Conversion::Number, kNoWriteBack, SaveFormat::Text),
    text("Format", "Weight", "FMWEIGHT", "999,999,999"),
    text("Format", "Adj_W", "FMADJ_W", "999,999,999.999"),
    text("Format", "Qty", "FMQTY", "999,999,999.999"),
    text("Format", "Price", "FMPRICE", "999,999,999.99"),
    text("Format", "Amount", "FMAMOUNT", "999,999,999.99"),
    text("Format", "Adj_M", "FMADJ_M", "999,999,999.99"),
    text("Format", "Total", "FMTOTAL", "999,999,999.99"),
    // [mMenu]
    label("mMenu", "Title", "MMENU_TITLE", "KOVRA SOFTWARE,โปรแกรมเครื่องชั่ง"),
    label("mMenu", "Process", "MMENU_PROCESS", "Weighing Process,ส่วนบันทึกการชั่ง"),
    label("mMenu", "Report", "MMENU_REPORT", "Report Section,ส่วนจัดทำรายงาน"),
    label("mMenu", "Table", "MMENU_TABLE", "Code Table,ส่วนตารางรหัส"),
    label("mMenu", "File", "MMENU_FILE", "File Section,ส่วนจัดการแฟ้มข้อมูล"),
    label("mMenu", "System", "MMENU_SYSTEM", "System Setting,ส่วนกำหนดค่าระบบ"),
    label("mMenu", "Exit", "MMENU_EXIT", "Exit From Program,ออกจากโปรแกรม"),
    // [mSub1]
    label("mSub1", "Weight", "MSUB1_WEIGHT", "Weighing Data,ข้อมูลการชั่ง"),
    label("mSub1", "Detail", "MSUB1_DETAIL", "Weighing Detail,รายละเอียดการชั่ง"),
    label("mSub1", "Cartype", "MSUB1_CARTYPE", "Cartype Code,รหัสประเภท"),
    label("mSub1", "Company", "MSUB1_COMPANY", "Company Code,รหัสบริษัท"),
    label("mSub1", "Product", "MSUB1_PRODUCT", "Product Code,รหัสสินค้า"),
    label("mSub1", "Subcon", "MSUB1_SUBCON", "Transport Code,รหัสการขนส่ง"),
    label("mSub1", "User", "MSUB1_USER", "User Code,รหัสผู้ใช้โปรแกรม"),
    label("mSub1", "Report", "MSUB1_REPORT", "Report Code,รหัสรายงาน"),
    label("mSub1", "Index", "MSUB1_INDEX", "Maintenance,ส่วนบำรุงรักษา"),
    label("mSub1", "BackUp", "MSUB1_BACKUP", "BackUp Section,ส่วนสำเนาข้อมูล"),
    label("mSub1", "Delete", "MSUB1_DELETE", "Delete Section,ส่วนลบข้อมูล"),
    label("mSub1", "Restore", "MSUB1_RESTORE", "Restore Section,ส่วนอ่านข้อมูลกลับ"),
    label("mSub1", "Variable", "MSUB1_VARIABLE", "Variable Setting,กำหนดค่าตัวแปร"),
    label("mSub1", "Printer", "MSUB1_PRINTER", "Printer SetUp,ตั้งค่าเครื่องพิมพ์"),
    label("mSub1", "Font0", "MSUB1_FONT0", "System Font,รูปแบบตัวอักษร"),
    label("mSub1", "Font1", "MSUB1_FONT1", "Report Font#1,อักษรรายงาน #1"),
    label("mSub1", "Font2", "MSUB1_FONT2", "Report Font#2,อักษรรายงาน #2"),
    label("mSub1", "Font3", "MSUB1_FONT3", "Report Font#3,อักษรรายงาน #3"),
    label("mSub1", "Font4", "MSUB1_FONT4", "Ticket Font#1,อักษรบัตรชั่ง #1"),
    label("mSub1", "Font5", "MSUB1_FONT5", "Ticket Font#2,อักษรบัตรชั่ง #2"),
    label("mSub1", "Font6", "MSUB1_FONT6", "Ticket Font#3,อักษรบัตรชั่ง #3"),
    label("mSub1", "Note", "MSUB1_NOTE", "NotePad,NotePad"),
    // [mSub2]
    label("mSub2", "ProcBack", "MSUB2_PROCBACK", "Weight BackUp,สำเนาข้อมูลการชั่ง"),
    label("mSub2", "TablBack", "MSUB2_TABLBACK", "Table BackUp,สำเนาตารางรหัส"),
    label("mSub2", "ProcDel", "MSUB2_PROCDEL", "Delete Weight Data,ลบข้อมูลการชั่ง"),
    label("mSub2", "ProcRest", "MSUB2_PROCREST", "Weight Restore,อ่านข้อมูลการชั่งกลับ"),
    label("mSub2", "TablRest", "MSUB2_TABLREST", "Table Restore,อ่านตารางรหัสกลับ"),
    // [mProc]
    label("mProc", "ID_CODE", "MPROC_IDCODE", "ID Code,รหัสข้อมูล"),
    label("mProc", "Cartype", "MPROC_CARTYPE", "Cartype,ประเภท"),
    label("mProc", "Company", "MPROC_COMPANY", "Company,บริษัท"),
    label("mProc", "Product", "MPROC_PRODUCT", "Product,สินค้า"),
    label("mProc", "Subcon", "MPROC_SUBCON", "Transport,ขนส่ง"),
    label("mProc", "User", "MPROC_USER", "Username,ผู้ใช้โปรแกรม"),
    label("mProc", "Report", "MPROC_REPORT", "Report,รายงาน"),
    label("mProc", "Remark1", "MPROC_REMARK1", "Document,อ้างถึง"),
    label("mProc", "Remark2", "MPROC_REMARK2", "Attention,ติดต่อ"),
    label("mProc", "Remark3", "MPROC_REMARK3", "Remark,หมายเหตุ"),
    label("mProc", "Item", "MPROC_ITEM", "Item,รายการ"),
    label("mProc", "Number", "MPROC_NUMBER", "Number,เลขลำดับ"),
    label("mProc", "Date", "MPROC_DATE", "Date,วันที่"),
    label("mProc", "Time", "MPROC_TIME", "Time,เวลา"),
    label("mProc", "Weight", "MPROC_WEIGHT", "Weight,น้ำหนัก"),
    label("mProc", "Gross", "MPROC_GROSS", "Gross,น้ำหนักรวม"),
    label("mProc", "Tare", "MPROC_TARE", "Tare,น้ำหนักภาชนะ"),
    label("mProc", "Net", "MPROC_NET", "Net Weight,น้ำหนักสุทธิ"),
    label("mProc", "AdjW", "MPROC_ADJW", "Adj.Weight,ปรับน้ำหนัก"),
    label("mProc", "NetNet", "MPROC_NETNET", "Total Weight,น้ำหนักคงเหลือ"),
    label("mProc", "Price", "MPROC_PRICE", "Price,ราคา"),
    label("mProc", "Amount", "MPROC_AMOUNT", "Amount,จำนวนเงิน"),
    label("mProc", "AdjM", "MPROC_ADJM", "Adj.Money,ปรับเงิน"),
    label("mProc", "Balance", "MPROC_BALANCE", "Total Amount,เงินคงเหลือ"),
    label("mProc", "Unit", "MPROC_UNIT", "Kg.,กก."),
    label("mProc", "Money", "MPROC_MONEY", "Baht,บาท"),
    // [mButt]
    label("mButt", "Back", "MBUTT_BACK", "Back,ย้อนกลับ"),
    label("mButt", "Next", "MBUTT_NEXT", "Next,ไปหน้า"),
    label("mButt", "Top", "MBUTT_TOP", "Top,บนสุด"),
    label("mButt", "Bottom", "MBUTT_BOTTOM", "Bottom,ล่างสุด"),
    label("mButt", "Add", "MBUTT_ADD", "Append,เพิ่ม"),
    label("mButt", "Del", "MBUTT_DEL", "Delete,ลบ"),
    label("mButt", "Recall", "MBUTT_RECALL", "Recall,เรียกกลับ"),
    label("mButt", "Edit", "MBUTT_EDIT", "Edit,แก้ไข"),
    label("mButt", "Print", "MBUTT_PRINT", "Print,พิมพ์"),
    label("mButt", "Search", "MBUTT_SEARCH", "Search,ค้นหา"),
    label("mButt", "Save", "MBUTT_SAVE", "Save,บันทึก"),
    label("mButt", "Gross", "MBUTT_GROSS", "Gross,น้ำหนักรวม"),
    label("mButt", "Tare", "MBUTT_TARE", "Tare,น้ำหนักภาชนะ"),
    label("mButt", "Ok", "MBUTT_OK", "OK,ตกลง"),
    label("mButt", "Select", "MBUTT_SELECT", "Select,เลือก"),
    label("mButt", "Start", "MBUTT_START", "Start,เริ่ม"),
    label("mButt", "Cancel", "MBUTT_CANCEL", "Cancel,ยกเลิก"),
    label("mButt", "Exit", "MBUTT_EXIT", "Exit,ออก"),
    label("mButt", "Weight", "MBUTT_WEIGHT", "Read Weight,อ่านค่าน้ำหนัก"),
    label("mButt", "Pass", "MBUTT_PASS", "Password,รหัสผ่าน"),
    label("mButt", "Auth", "MBUTT_AUTH", "Permission,อำนาจ"),
    // [mMess]
    label("mMess", "Record", "MMESS_RECORD", "Record,ข้อมูล"),
    label("mMess", "HardCopy", "MMESS_HARDCOPY", "Print,พิมพ์บัตรชั่ง"),
    label("mMess", "PrnReady", "MMESS_PRNREADY", "Printer Not Ready!,เครื่องพิมพ์ไม่พร้อม!"),
    label("mMess", "PrnSec", "MMESS_PRNSEC", "Printing Section,ส่วนทำการพิมพ์เอกสาร"),
    label("mMess", "NotFound", "MMESS_NOTFOUND", "File Not Found,ไม่พบแฟ้ม"),
    label("mMess", "OpenErr", "MMESS_OPENERR", "File Open Error,ไม่สามารถเปิดแฟ้ม"),
    label("mMess", "NoData", "MMESS_NODATA", "Out Of Data!,ไม่มีข้อมูล!"),
    label("mMess", "Confirm", "MMESS_CONFIRM", "Confirm To Process!,คุณยืนยันการทำงาน!"),
    label("mMess", "NoEdit", "MMESS_NOEDIT", "Cannot Edit This Data!,ไม่สามารถแก้ไขข้อมูลนี้ได้!"),
    label("mMess", "DelData", "MMESS_DELDATA", "Mark Deleted Data!,ข้อมูลถูกสั่งลบ!"),
    label("mMess", "Duplicate", "MMESS_DUPLICATE", "Already Have This Data!,มีข้อมูลนี้อยู่แล้ว!"),
    monthList("mMess", "Month1", "MMESS_MONTH1", "January,Febuary,March,April,May,June,July,August,September,October,November,December"),
    monthList("mMess", "Month2", "MMESS_MONTH2", "มกราคม,กุมภาพันธ์,มีนาคม,เมษายน,พฤษภาคม,มิถุนายน,กรกฏาคม,สิงหาคม,กันยายน,ตุลาคม,พฤศจิกายน,ธันวาคม"),
    monthList("mMess", "Month3", "MMESS_MONTH3", "January,Febuary,March,April,May,June,July,August,September,October,November,December"),
    label("mMess", "Success", "MMESS_SUCCESS", "Process Completed!,การทำงานเสร็จเรียบร้อย!"),
    // [mDial]
    label("mDial", "Code", "MDIAL_CODE", "Code,รหัส"),
    label("mDial", "Desc", "MDIAL_DESC", "Description,รายละเอียด"),
    label("mDial", "Ticket", "MDIAL_TICKET", "Number,ลำดับชั่ง"),
    label("mDial", "Beg", "MDIAL_BEG", "Begin,เริ่มจาก"),
    label("mDial", "End", "MDIAL_END", "End,จนถึง"),
    label("mDial", "File", "MDIAL_FILE", "Filename,ชื่อแฟ้ม"),
    label("mDial", "Path", "MDIAL_PATH", "Path,ตำแหน่ง"),
    label("mDial", "Number", "MDIAL_NUMBER", "Ticket No.,เลขลำดับ"),
    label("mDial", "Comm", "MDIAL_COMM", "Communication,การสื่อสาร"),
    label("mDial", "Misc", "MDIAL_MISC", "Miscellaneous,ปลีกย่อย"),
    label("mDial", "InComp", "MDIAL_INCOMP", "Incompleted Data Entry!,คุณยังระบุข้อมูลไม่ครบถ้วน!"),
    label("mDial", "Select", "MDIAL_SELECT", "Please Select The Following List!,กรุณาเลือกหัวข้อต่อไปนี้!"),
    label("mDial", "Remark", "MDIAL_REMARK", "Remark,หมายเหตุ"),
    label("mDial", "NoAuth", "MDIAL_NOAUTH", "You Have Not Permission In This Section!,คุณไม่มีอำนาจที่จะใช้งานในส่วนนี้!"),
    label("mDial", "Printer", "MDIAL_PRINTER", "Printer,เครื่องพิมพ์"),
    // [mRepo]
    label("mRepo", "Page", "MREPO_PAGE", "Page,หน้า"),
    label("mRepo", "Record", "MREPO_RECO", "Record,รายการ"),
    label("mRepo", "SubGroup", "MREPO_SUB", "Subtotal,ยอดรวมย่อย"),
    label("mRepo", "Total", "MREPO_TOT", "Grand Total,ยอดรวมทั้งหมด"),
};
// clang-format on

}  // namespace

// The span covers the whole table in file order. kKeys has static storage, so the span never
// dangles, and it is read-only through const.
std::span<const KeyDef> settingKeys() { return kKeys; }

// The search compares the variable name exactly, case included, and returns the first entry that
// matches. For example, "CLANG" yields the [Main] Language entry with Conversion::Number, while
// "clang" yields nullptr. The returned pointer aims into the static table and stays valid for the
// whole run.
const KeyDef* findSettingByVariable(std::string_view variable) {
  // A linear scan over every entry, so each lookup costs up to the table's full length. Callers in
  // a loop pay that cost each time.
  for (const KeyDef& k : kKeys)
    if (k.variable == variable) return &k;
  // A name that is not in the table gets nullptr, so callers must check the result before they use
  // it.
  return nullptr;
}

}  // namespace wb
