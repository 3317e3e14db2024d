// Expression conformance: one row per expression, with the setup it needs.
#include <gtest/gtest.h>

#include "expr/env.h"

namespace wbtest {
namespace {

// One table row: a setup expression that must evaluate successfully before the text when it is
// non-empty, the expression under test, and the rendering that env.run must return for it.
struct Case {
  const char* setup;  // expression run first ("" for none)
  const char* text;
  const char* expected;  // see ExprEnv::show
};

// Lets googletest print a failing parameter as its expression text rather than as the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.text; }

// Variables: X "ABC", NUM 10, D1 24/07/2017, ARR {1,"two",{3,4}},
// CODE "VAR", FMWEIGHT "999,999,999", MAC "NUM*3".
// Tables: WDATA (current): TICKET C10, DATE D, TIME C8, GROSS N10, IDCODE
// C10, CODE C5; REPPRN: CODE C20.
class Conformance : public ::testing::TestWithParam<Case> {
 protected:
  // googletest builds a new fixture for each row, so this runs once per row and an assignment made
  // by one row (such as X := "new") is never seen by another.
  void SetUp() override {
    auto& v = env.vars;
    v.setText("X", "ABC");
    v.setNumber("NUM", 10);
    v.set("D1", wb::Value(wb::dateFromYmd(2017, 7, 24)));
    v.set("ARR", wb::Value::array({wb::Value::integer(1), wb::Value("two"),
                                   wb::Value::array({wb::Value::integer(3), wb::Value::integer(4)})}));
    v.setText("CODE", "VAR");
    v.setText("FMWEIGHT", "999,999,999");
    v.setText("MAC", "NUM*3");
    auto& d = env.data;
    // RepPrn is opened first, and the Tables rows expect select("REPPRN") to be 1 while select()
    // reports 2, the area opened last.
    const int rep = d.open("RepPrn", {{"CODE", 'C', 20, 0}});
    // The single RepPrn row is padded to the field width, so the CODE rows expect the trailing
    // blanks back.
    d.append(rep, {MemoryData::c("template line       ")});
    // WData is opened last and stays the current area, so a bare CODE reads its field ("FLD  ")
    // and not the variable CODE ("VAR"), which needs M-> or MEMVAR->.
    const int w = d.open("WData", {{"TICKET", 'C', 10, 0},
                                   {"DATE", 'D', 8, 0},
                                   {"TIME", 'C', 8, 0},
                                   {"GROSS", 'N', 10, 0},
                                   {"IDCODE", 'C', 10, 0},
                                   {"CODE", 'C', 5, 0}});
    // One WData record, with each value padded to its field width; GROSS 12340 feeds the str and
    // transform rows, and a single record is why reccount(), lastrec() and recno() all expect 1.
    d.append(w, {MemoryData::c("0000000123"), MemoryData::d("20170724"), MemoryData::c("08:30:00"),
                 MemoryData::n(12340), MemoryData::c("AB-1234   "), MemoryData::c("FLD  ")});
  }
  ExprEnv env;
};

// The setup result is checked only for success and its value is dropped. ASSERT stops a row whose
// setup failed, so no misleading mismatch is reported for the text.
TEST_P(Conformance, Evaluates) {
  const Case& c = GetParam();
  if (*c.setup) {
    ASSERT_TRUE(env.ev.eval(c.setup).ok) << "setup " << c.setup;
  }
  EXPECT_EQ(env.run(c.text), c.expected) << c.text;
}

// With =, a text matches when the right side is a prefix of the left: X = "AB" and X = "" are
// true, while "AB" = X is false. == compares the whole text. Comparing values of different types
// faults with code 1.
const Case kComparison[] = {
    {"", "X = \"AB\"", "L:.T."},
    {"", "X == \"AB\"", "L:.F."},
    {"", "\"AB\" = X", "L:.F."},
    {"", "\"\" $ X", "L:.F."},
    {"", "X = \"\"", "L:.T."},
    {"", "\"\" = X", "L:.F."},
    {"", "\"\" = \"\"", "L:.T."},
    {"", "\"\" == \"\"", "L:.T."},
    {"", "X == \"\"", "L:.F."},
    {"", "X == \"ABC\"", "L:.T."},
    {"", "X != \"AB\"", "L:.F."},
    {"", "X <> \"ABD\"", "L:.T."},
    {"", "X # \"A\"", "L:.F."},
    {"", "\"AB\" < X", "L:.T."},
    {"", "X < \"AB\"", "L:.F."},
    {"", "X <= \"AB\"", "L:.T."},
    {"", "X >= \"ABD\"", "L:.F."},
    {"", "X > \"AA\"", "L:.T."},
    {"", "\"\" < X", "L:.T."},
    {"", "X > \"\"", "L:.F."},
    {"", "\"\xE0\xB8\x81\" > \"z\"", "L:.T."},
    {"", "\"B\" $ X", "L:.T."},
    {"", "\"abc\" $ X", "L:.F."},
    {"", "1 = 1.0", "L:.T."},
    {"", "2 > 10", "L:.F."},
    {"", "D1 > CTOD(\"01/01/2017\")", "L:.T."},
    {"", ".F. < .T.", "L:.T."},
    {"", "NIL == NIL", "L:.T."},
    {"", "1 = \"1\"", "FAULT:1"},
    {"", "X < 1", "FAULT:1"},
};
// Each table is instantiated under its own name, which prefixes the names of its generated tests.
INSTANTIATE_TEST_SUITE_P(Comparison, Conformance, ::testing::ValuesIn(kComparison));

// The rows show that ** groups left to right, since 2**3**2 gives 64 = (2**3)**2 and not 2**9.
// Unary minus binds before +, .AND. before .OR., and / gives a decimal result. .AND., .OR. and iif
// skip the unneeded operand, so NOSUCH is never looked up. Binary - on texts moves the left side's
// trailing blanks to the end ("AB  " - "CD" gives "ABCD  "). A parenthesised list yields its last
// value.
const Case kPrecedence[] = {
    {"", "1+2*3", "N:7"},
    {"", "(1+2)*3", "N:9"},
    {"", "10-4-3", "N:3"},
    {"", "2*3%4", "N:2"},
    {"", "2**3**2", "N:64.00"},
    {"", "7/2", "N:3.50"},
    {"", "7%3", "N:1"},
    {"", "-NUM+1", "N:-9"},
    {"", ".T. .OR. .F. .AND. .F.", "L:.T."},
    {"", ".NOT. .T. .OR. .T.", "L:.T."},
    {"", "!.F. .AND. .F.", "L:.F."},
    {"", "1+2 = 3 .AND. \"A\" $ \"ABC\"", "L:.T."},
    {"", "\"A\" + \"B\" == \"AB\"", "L:.T."},
    {"", "\"AB  \" - \"CD\"", "C:ABCD  "},
    {"", "(1, 2, NUM)", "N:10"},
    {"", ".F. .AND. NOSUCH", "L:.F."},
    {"", ".T. .OR. NOSUCH", "L:.T."},
    {"", "iif(.T., 1, NOSUCH)", "N:1"},
    {"", "if(NUM > 5, \"big\", \"small\")", "C:big"},
    {"", "iif(1, 2, 3)", "FAULT:1"},
};
INSTANTIATE_TEST_SUITE_P(Precedence, Conformance, ::testing::ValuesIn(kPrecedence));

// Function names ignore case, and a reserved name may be shortened to four letters (tran, subs,
// recc, dele), while TRA and TRANSFORMX fault with 15. A field hides a variable of the same name,
// aliases ignore case, and alias->(expr) runs in that area and then returns to the current one, so
// alias() still reports RepPrn. An unknown name faults with 14 and an unknown alias with 35. TYPE
// reports U for an unknown name, UE for bad syntax and UI for an unknown function.
const Case kNames[] = {
    {"", "tran(1234,\"9,999\")", "C:1,234"},
    {"", "subs(\"HELLO\",2,3)", "C:ELL"},
    {"", "SUBST(\"HELLO\",2)", "C:ELLO"},
    {"", "reccount()", "N:1"},
    {"", "RECC()", "N:1"},
    {"", "dele()", "L:.F."},
    {"", "Upper(\"abc\")", "C:ABC"},
    {"", "TRA(\"x\",\"@!\")", "FAULT:15"},
    {"", "TRANSFORMX(1,\"9\")", "FAULT:15"},
    {"", "nofunc()", "FAULT:15"},
    {"", "CODE", "C:FLD  "},
    {"", "code", "C:FLD  "},
    {"", "M->CODE", "C:VAR"},
    {"", "MEMVAR->Code", "C:VAR"},
    {"", "FIELD->TICKET", "C:0000000123"},
    {"", "wdata->gross", "N:12340"},
    {"", "WData->Ticket + dtoc(wdata->date)", "C:000000012324/07/2017"},
    {"", "tran(wdata->Gross,fmWeight)", "C:     12,340"},
    {"", "dtos(date)+time+ticket", "C:2017072408:30:000000000123"},
    {"", "wdata->ticket+dtoc(wdata->date)+wdata->time+wdata->IDCode+tran(wdata->Gross,fmWeight)",
     "C:000000012324/07/201708:30:00AB-1234        12,340"},
    {"", "left(wdata->idcode, 5)", "C:AB-12"},
    {"dbselectarea(\"REPPRN\")", "CODE", "C:template line       "},
    {"dbselectarea(\"REPPRN\")", "wdata->code", "C:FLD  "},
    {"dbselectarea(\"REPPRN\")", "GROSS", "FAULT:14"},
    {"", "(\"WDATA\")->TIME", "C:08:30:00"},
    {"dbselectarea(\"REPPRN\")", "wdata->(ticket + str(recno(), 2)) + alias()", "C:0000000123 1RepPrn"},
    {"", "nosuch->(recno())", "FAULT:35"},
    {"", "NOSUCH", "FAULT:14"},
    {"", "nosuch->code", "FAULT:35"},
    {"", "wdata->nosuch", "FAULT:14"},
    {"", "&(\"1+1\")", "N:2"},
    {"", "&MAC", "N:30"},
    {"", "type(\"NUM\")", "C:N"},
    {"", "type(\"nosuch\")", "C:U"},
    {"", "type(\"1+\")", "C:UE"},
    {"", "type(\"nofn()\")", "C:UI"},
    {"", "valtype(D1)", "C:D"},
};
// FMWEIGHT "999,999,999" is eleven characters wide, so 12340 renders as five blanks followed by
// "12,340" in the rows that use it.
INSTANTIATE_TEST_SUITE_P(Names, Conformance, ::testing::ValuesIn(kNames));

// := creates a variable that does not exist yet, and a chain of := assigns from right to left.
// Assigning to a field pads the text to the field width ("NEW  "), and an unqualified name that
// matches a field writes that field. Assigning to a literal is a syntax fault (7). The "FAULT:?"
// row expects the evaluation to fail with no fault record at all.
const Case kAssignments[] = {
    {"", "(Y := 5, Y * 2)", "N:10"},
    {"", "X := \"new\"", "C:new"},
    {"X := \"new\"", "X", "C:new"},
    {"", "(NUM += 5, NUM)", "N:15"},
    {"", "(NUM *= 2, NUM -= 1, NUM)", "N:19"},
    {"", "(wdata->code := \"NEW\", wdata->code)", "C:NEW  "},
    {"", "(gross := 500, wdata->gross)", "N:500"},
    {"", "(M->CODE := \"V2\", wdata->code + M->code)", "C:FLD  V2"},
    {"", "(ARR[1] := 9, ARR[1])", "N:9"},
    {"", "(ARR[3][2] := \"x\", ARR[3,2])", "C:x"},
    {"", "A := B := 3", "N:3"},
    {"A := B := 3", "A + B", "N:6"},
    {"", "1 := 2", "FAULT:7"},
    {"", "wdata->gross := \"x\"", "FAULT:?"},
};
INSTANTIATE_TEST_SUITE_P(Assignments, Conformance, ::testing::ValuesIn(kAssignments));

// Indexes start at 1, so 0 and 4 are out of range for the three-element ARR (code 2). ARR[3,1] is
// the same as ARR[3][1]. An empty slot in {1,,3} still counts toward the length. An inner block
// sees the parameter of the outer block, so 10 + 1 gives 11. A block body that is a list returns
// its last value: a becomes 2, and 2 * 2 gives 4.
const Case kArraysBlocks[] = {
    {"", "ARR[2]", "C:two"},
    {"", "ARR[3][2]", "N:4"},
    {"", "ARR[3,1]", "N:3"},
    {"", "len(ARR)", "N:3"},
    {"", "ARR[4]", "FAULT:2"},
    {"", "ARR[0]", "FAULT:2"},
    {"", "ARR[\"a\"]", "FAULT:1"},
    // Found by the fuzzer: indexing something that is not an array.
    {"", "2[1]", "FAULT:1"},
    {"", "A[1] ,2[1] ,+ +ra", "FAULT:14"},
    {"", "(Q := 1, Q[1] := 2)", "FAULT:1"},
    {"", "{1,2,3}[2]", "N:2"},
    {"", "{}", "A:0"},
    {"", "len({1,,3})", "N:3"},
    {"", "eval({|a,b| a+b}, 2, 3)", "N:5"},
    {"", "eval({|| NUM*2})", "N:20"},
    {"", "eval({|a| eval({|b| a+b}, 1)}, 10)", "N:11"},
    {"", "eval({|a| a := a + 1, a * 2}, 1)", "N:4"},
    {"", "(bk := {|| NUM+1}, eval(bk))", "N:11"},
    {"", "valtype({|| 1})", "C:B"},
    {"", "eval(5)", "FAULT:1"},
    {"", "ascan({1,2,3}, {|e| e > 1})", "N:2"},
    {"", "ascan({\"AB\",\"ABC\"}, \"ABC\")", "N:2"},
    {"", "asort({3,1,2})[1]", "N:1"},
    {"", "asort({1,3,2},,, {|a,b| a > b})[1]", "N:3"},
    {"", "(s := 0, aeval({1,2,3}, {|e| s := s + e}), s)", "N:6"},
    {"", "len(array(2,3)[2])", "N:3"},
    {"", "(t := {}, aadd(t, 1), aadd(t, 2), len(t))", "N:2"},
    {"", "atail({1,2,5})", "N:5"},
};
INSTANTIATE_TEST_SUITE_P(ArraysBlocks, Conformance, ::testing::ValuesIn(kArraysBlocks));

// Texts are read and shown as dd/mm/yyyy. Two-digit years 69 and below become 20xx, and 70 and
// above become 19xx. An impossible date such as 31/02 gives the empty date, shown as eight blanks.
// Worked example: 24 July + 10 is 3 August, 24 - 24 days is 30 June, and 24 July - 1 July is 23.
// dow counts Sunday as 1, so Monday is 2. date() and time() come from the fixed clock in ExprEnv.
// A shift of a billion days faults with 1.
const Case kDates[] = {
    {"", "dtoc(D1)", "C:24/07/2017"},
    {"", "dtos(D1)", "C:20170724"},
    {"", "ctod(\"24/07/17\")", "D:20170724"},
    {"", "ctod(\"01/01/69\")", "D:20690101"},
    {"", "ctod(\"01/01/70\")", "D:19700101"},
    {"", "ctod(\"1/2/2016\")", "D:20160201"},
    {"", "ctod(\"31/02/2017\")", "D:        "},
    {"", "dtoc(ctod(\"\"))", "C:  /  /    "},
    {"", "empty(ctod(\"\"))", "L:.T."},
    {"", "D1 + 10", "D:20170803"},
    {"", "10 + D1", "D:20170803"},
    {"", "D1 - 24", "D:20170630"},
    {"", "D1 - ctod(\"01/07/2017\")", "N:23"},
    {"", "dow(D1)", "N:2"},
    {"", "cdow(D1)", "C:Monday"},
    {"", "cmonth(D1)", "C:July"},
    {"", "year(D1) * 100 + month(D1)", "N:201707"},
    {"", "day(D1)", "N:24"},
    {"", "date()", "D:20170724"},
    {"", "time()", "C:01:02:03"},
    {"", "stod(\"20160229\")", "D:20160229"},
    {"", "D1 + 1000000000", "FAULT:1"},
};
INSTANTIATE_TEST_SUITE_P(Dates, Conformance, ::testing::ValuesIn(kDates));

// str pads a whole number to ten characters, and a value too wide for the width is filled with
// asterisks. The rounding rows expect halves to go away from zero (-1.5 gives -2, 2.5 gives 3) and
// 1.005 to become 1.01. In transform, a comma shows only between digits, so -120 under
// "999,999,999" gives just blanks before -120. @Z blanks a zero, @E swaps the point and the comma,
// @B aligns left, and @R inserts the picture's literals. A picture of ! or X characters cuts the
// text to the picture's length.
const Case kNumbersAsText[] = {
    {"", "str(123)", "C:       123"},
    {"", "str(-123)", "C:      -123"},
    {"", "str(10/3)", "C:         3.33"},
    {"", "str(wdata->gross)", "C:     12340"},
    {"", "str(123.456, 6, 1)", "C: 123.5"},
    {"", "str(123.456, 6)", "C:   123"},
    {"", "str(1234567, 5)", "C:*****"},
    {"", "str(-1.5, 4)", "C:  -2"},
    {"", "str(2.5, 1)", "C:3"},
    {"", "str(1.005, 4, 2)", "C:1.01"},
    {"", "str(0.5, 3, 1)", "C:0.5"},
    {"", "strzero(5, 3)", "C:005"},
    {"", "strzero(-5, 4)", "C:-005"},
    {"", "transform(1234.5, \"999,999.99\")", "C:  1,234.50"},
    {"", "transform(-120, \"999,999,999\")", "C:       -120"},
    {"", "transform(-1200, \"999,999\")", "C: -1,200"},
    {"", "transform(0.5, \"999.99\")", "C:  0.50"},
    {"", "transform(-5, \"9999\")", "C:  -5"},
    {"", "transform(-1234, \"9,999\")", "C:*****"},
    {"", "transform(12345, \"999\")", "C:***"},
    {"", "transform(1234567890, FMWEIGHT)", "C:***********"},
    {"", "transform(0, \"@Z 999\")", "C:   "},
    {"", "transform(1234567, \"9,999,999 bytes\")", "C:1,234,567 bytes"},
    {"", "transform(0, \"9,999,999 bytes\")", "C:        0 bytes"},
    {"", "ltrim(transform(12, \"999,999,999,999\"))", "C:12"},
    {"", "transform(12340, FMWEIGHT)", "C:     12,340"},
    {"", "transform(1.5, \"999,999,999.999\")", "C:          1.500"},
    {"", "transform(-1234, \"999,999\")", "C: -1,234"},
    {"", "transform(\"abc\", \"@!S30\")", "C:ABC"},
    {"", "transform(\"abcdefgh\", \"!!!!!!\")", "C:ABCDEF"},
    {"", "transform(1234.5, \"@E 9,999.99\")", "C:1.234,50"},
    {"", "transform(42, \"@B 9999\")", "C:42  "},
    {"", "transform(\"abc\", \"@!\")", "C:ABC"},
    {"", "transform(\"abcd\", \"@R X-X\")", "C:a-b"},
    {"", "transform(\"abcd\", \"!!\")", "C:AB"},
    {"", "transform(.T., \"Y\")", "C:Y"},
    {"", "transform(.F., \"\")", "C:F"},
    {"", "transform(D1, \"@D\")", "C:24/07/2017"},
    {"", "transform(12.5, \"\")", "C:        12.5"},
    {"", "val(\"12.50\")", "N:12.50"},
    {"", "val(\"  -3x\")", "N:-3"},
    {"", "val(\"abc\")", "N:0"},
    {"", "round(2.5, 0)", "N:3"},
    {"", "round(-2.5, 0)", "N:-3"},
    {"", "round(1.005, 2)", "N:1.01"},
    {"", "int(-2.7)", "N:-2"},
    {"", "mod(-7, 3)", "N:2"},
    {"", "abs(-4)", "N:4"},
    {"", "max(1, 2) + min(3, 4)", "N:5"},
    {"", "dtos(min(D1, D1 + 1))", "C:20170724"},
};
INSTANTIATE_TEST_SUITE_P(NumbersAsText, Conformance, ::testing::ValuesIn(kNumbersAsText));

// rat finds the last occurrence, and at with an empty needle gives 0. A negative substr start
// counts from the end, and a start past the end gives an empty text. len counts bytes: the
// three-byte literal gives 3. upper leaves non-ASCII bytes as they are. A replicate or space
// result of enormous size faults with code 3.
const Case kTexts[] = {
    {"", "alltrim(\"  a b  \")", "C:a b"},
    {"", "padl(\"7\", 3, \"0\")", "C:007"},
    {"", "padl(7, 3)", "C:  7"},
    {"", "padr(\"ab\", 4) + \"|\"", "C:ab  |"},
    {"", "padr(\"abcdef\", 3)", "C:abc"},
    {"", "padc(\"a\", 3)", "C: a "},
    {"", "strtran(\"a.b.c\", \".\", \"-\")", "C:a-b-c"},
    {"", "stuff(\"abcd\", 2, 1, \"XY\")", "C:aXYcd"},
    {"", "rat(\"a\", \"banana\")", "N:6"},
    {"", "at(\"na\", \"banana\")", "N:3"},
    {"", "at(\"\", \"banana\")", "N:0"},
    {"", "right(\"hello\", 3)", "C:llo"},
    {"", "substr(\"hello\", -3)", "C:llo"},
    {"", "substr(\"hello\", 9)", "C:"},
    {"", "len(\"\xE0\xB8\x81\")", "N:3"},
    {"", "upper(\"\xE0\xB9\x84\" + \"abc\")", "C:\xE0\xB9\x84" "ABC"},
    {"", "replicate(\"ab\", 3)", "C:ababab"},
    {"", "space(3) + \"|\"", "C:   |"},
    {"", "chr(65) + str(asc(\"A\"), 2)", "C:A65"},
    {"", "replicate(\"x\", 1000000000000)", "FAULT:3"},
    {"", "space(1000000000)", "FAULT:3"},
    {"", "left(\"abc\", 5)", "C:abc"},
    {"", "trim(\"ab  \") + ltrim(\"  cd\")", "C:abcd"},
    {"", "empty(\"   \")", "L:.T."},
};
INSTANTIATE_TEST_SUITE_P(Texts, Conformance, ::testing::ValuesIn(kTexts));

// Division or modulo by zero is settled as 0 and the evaluation still succeeds, so 1 + NUM/0 gives
// 1. Any text that does not parse, including the empty text, faults with 7. log(0) and a wrong
// argument type fault with 1.
const Case kFaults[] = {
    {"", "10/0", "N:0"},
    {"", "10%0", "N:0"},
    {"", "1 + NUM/0", "N:1"},
    {"", "mod(5, 0)", "N:0"},
    {"", "\"a\" + 1", "FAULT:1"},
    {"", ".T. .AND. 1", "FAULT:1"},
    {"", "-\"a\"", "FAULT:1"},
    {"", "1 +", "FAULT:7"},
    {"", "\"abc", "FAULT:7"},
    {"", "(1", "FAULT:7"},
    {"", "", "FAULT:7"},
    {"", "1 2", "FAULT:7"},
    {"", "a->", "FAULT:7"},
    {"", "{|| 1", "FAULT:7"},
    {"", "x[1", "FAULT:7"},
    {"", "log(0)", "FAULT:1"},
    {"", "substr(1, 2)", "FAULT:1"},
};
INSTANTIATE_TEST_SUITE_P(Faults, Conformance, ::testing::ValuesIn(kFaults));

// fieldname of a missing position gives an empty text. After dbskip past the only record, eof() is
// true and fields read as blanks or zero. found() is false because this row ran no seek in its own
// fresh fixture.
const Case kTables[] = {
    {"", "recno()", "N:1"},
    {"", "eof()", "L:.F."},
    {"", "bof()", "L:.F."},
    {"", "lastrec()", "N:1"},
    {"", "fcount()", "N:6"},
    {"", "fieldname(1)", "C:TICKET"},
    {"", "fieldname(99)", "C:"},
    {"", "select(\"REPPRN\")", "N:1"},
    {"", "select()", "N:2"},
    {"", "alias()", "C:WData"},
    {"dbskip()", "eof()", "L:.T."},
    {"dbskip()", "wdata->ticket", "C:          "},
    {"dbskip()", "wdata->gross", "N:0"},
    {"", "dbseek(\"0000000123\")", "L:.T."},
    {"", "found()", "L:.F."},
};
INSTANTIATE_TEST_SUITE_P(Tables, Conformance, ::testing::ValuesIn(kTables));

}  // namespace
}  // namespace wbtest
