#pragma once
// Number and text helpers of the calculation, the label set and the ticket
// keys, also offered to expressions (see functions.h). Text is bytes: a Thai
// character in UTF-8 counts three.
#include <string>
#include <string_view>

namespace wb {

class Clock;
class DataSource;
class MemVars;
class MessageService;

// Rounds to `decimals` places. halvesUp (CDECCOR beginning with "Y"): a
// fraction of 0.499999 or more goes away from zero, so 1.005 gives 1.01;
// otherwise only a fraction above one half does, and halves go toward zero.
double XROUND(double value, int decimals, bool halvesUp = true);
// The rounding mode as CDECCOR gives it ("Y" when missing).
bool roundsHalvesUp(const MemVars& vars);

// The whole part as text, zero-filled on the left and cut to exactly `width`
// bytes from the right.
std::string ZERO(double value, int width);

// Item n (from 1) of a list separated by `separator`; empty for an n that is
// not a whole number of at least 1 or beyond the last item.
std::string SPLIT(std::string_view text, double n, char separator = ',');
// The number at the start of an item, as mode "N" reads it: trimmed, only
// "0123456789.+-" kept, 0 when none.
double splitNumber(std::string_view item, int* decimals = nullptr);

// Fraction rounded to quarters; negatives and whole numbers unchanged.
double STANG(double value);

// Total discount of a discount text ("10%+5") on a price. fixPercent: round
// each percentage step with XROUND to prcDecimals (CDISCFIX beginning "Y").
double DISC(double price, std::string_view discount, bool fixPercent = false, int prcDecimals = 2,
            bool halvesUp = true);
// Same, reading CDISCFIX (missing counts as "N"), CPRCDEC and CDECCOR.
double DISC(const MemVars& vars, double price, std::string_view discount);

// False (after showing `message` titled "CALCULATION CHECK") when a and b
// differ at two decimals and skip is false; true otherwise.
bool EQCHECK(std::string_view message, double a, double b, bool skip, MessageService* messages,
             bool halvesUp = true);

// Eight bits of "0"/"1" text (right-aligned) to 0..255, and back.
int BIN2DEC(std::string_view bits);
std::string DEC2BIN(double value);

// Waits on the seconds-since-midnight clock, without servicing anything; it
// sleeps meanwhile instead of using the processor.
void TDELAY(double seconds, const Clock& clock);

// A 15-byte time key (YYYYMMDD + seconds since midnight in five digits +
// hundredths) not yet present in the controlling order of `detail`; selects
// `wdata` afterwards.
std::string INDENT(DataSource* data, const Clock& clock);

// Thai characters U+0E00..U+0E5F of UTF-8 text to their single-byte
// (TIS-620) codes; U+0E60..U+0E7F dropped; everything else unchanged.
std::string U2A(std::string_view text);

}  // namespace wb
