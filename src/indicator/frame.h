#pragma once
// The weighing indicator's frame: 12 bytes, STX, nine data bytes, CR LF.
// Among the data bytes one is a key digit and seven carry the weight text,
// each shifted up by the key digit and by an offset of its own place. Where
// those bytes sit and their offsets are the indicator's protocol values,
// gathered in FrameLayout; kIndicatorLayout is the one the program uses
// (see docs/indicator.md).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wb::indicator {

inline constexpr char STX = 0x02;
inline constexpr char CR = 0x0D;
inline constexpr char LF = 0x0A;
inline constexpr std::size_t kFrameBytes = 12;
inline constexpr std::size_t kWeightChars = 7;

// Places count the nine data bytes from 1 (frame byte 2) to 9 (frame byte 10).
struct FrameLayout {
  int keyPlace;
  std::array<int, kWeightChars> weightPlaces;  // in the order the text is read
  std::array<int, kWeightChars> offsets;       // one per weight character
};

// A plain continuous-output indicator: key digit first, the seven weight
// characters in the order they are sent, no extra offsets, then one status
// byte that is not read. With key "0" the weight is readable ASCII.
inline constexpr FrameLayout kIndicatorLayout{
    1,
    {2, 3, 4, 5, 6, 7, 8},
    {0, 0, 0, 0, 0, 0, 0},
};

// The weight text carried by a frame (12 bytes, STX first, CR LF last; the
// caller has checked that). A weight byte whose shifted code falls outside
// 0..255 gives "?", which stops the number there.
std::string weightText(std::string_view frame, const FrameLayout& layout = kIndicatorLayout);

// The decimal reading of a text: leading blanks skipped, one minus sign and
// one decimal point allowed, reading stops at the first other character, no
// number reads as 0. Also used for numeric settings texts.
double readNumber(std::string_view text);

// The reading of a frame: readNumber(weightText(frame)).
double decodeWeight(std::string_view frame, const FrameLayout& layout = kIndicatorLayout);

// Builds a good frame for a weight text of up to seven characters (padded on
// the left with blanks) with the given key digit (0..9) and status byte.
// Nothing when the text is too long or a byte cannot be represented.
std::optional<std::string> encodeFrame(std::string_view weight, int key, char status,
                                       const FrameLayout& layout = kIndicatorLayout);

// The seven-character weight text for a whole reading, right-aligned with
// leading blanks ("  12340", "   -120"); longer when it does not fit.
std::string weightField(long weight);

}  // namespace wb::indicator
