/*
 * Encodes and decodes the indicator's 12-byte frame under a FrameLayout, and parses the weight
 * text into a number. weightText undoes the per-byte shift by the key digit and the place offset.
 * encodeFrame applies the same shift, so weightText(encodeFrame(w, k, s)) gives w padded to seven
 * characters. readNumber is the lenient parser used for the reading.
 */
#include "indicator/frame.h"

namespace wb::indicator {

namespace {

unsigned char byteAt(std::string_view frame, int place) {
  // Data place 1 is frame byte 2 (index 1).
  return static_cast<unsigned char>(frame[static_cast<std::size_t>(place)]);
}

// Places 1..9 are the data bytes; 0 would be STX and 10 would be CR.
bool validPlace(int place) { return place >= 1 && place <= 9; }

}  // namespace

std::string weightText(std::string_view frame, const FrameLayout& layout) {
  std::string text;
  // A wrong frame length or a bad key place gives empty text. A bad weight place met midway
  // returns the characters read so far.
  if (frame.size() != kFrameBytes || !validPlace(layout.keyPlace)) return text;
  int key = static_cast<int>(byteAt(frame, layout.keyPlace)) - '0';
  for (std::size_t i = 0; i < kWeightChars; ++i) {
    int place = layout.weightPlaces[i];
    if (!validPlace(place)) return text;
    // With key '3' and offset 0, a byte 0x37 gives 0x34, "4".
    int code = static_cast<int>(byteAt(frame, place)) - key - layout.offsets[i];
    text.push_back(code >= 0 && code <= 255 ? static_cast<char>(static_cast<unsigned char>(code)) : '?');
  }
  return text;
}

double readNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then 0.1, 0.01, ...
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  // The sign is applied only to a nonzero value, so "-0" reads as plain 0. " -12.5" reads as 12.5
  // and then -12.5; a second '.' ends the reading.
  if (negative && value != 0) value = -value;
  return value;
}

double decodeWeight(std::string_view frame, const FrameLayout& layout) {
  return readNumber(weightText(frame, layout));
}

std::optional<std::string> encodeFrame(std::string_view weight, int key, char status,
                                       const FrameLayout& layout) {
  if (weight.size() > kWeightChars || key < 0 || key > 9 || !validPlace(layout.keyPlace))
    return std::nullopt;
  std::string padded(kWeightChars - weight.size(), ' ');
  padded.append(weight);
  // Every byte starts as the status byte, so a data place that is neither the key nor a weight
  // place carries it.
  std::string frame(kFrameBytes, status);
  frame[0] = STX;
  frame[10] = CR;
  frame[11] = LF;
  frame[static_cast<std::size_t>(layout.keyPlace)] = static_cast<char>('0' + key);
  for (std::size_t i = 0; i < kWeightChars; ++i) {
    int place = layout.weightPlaces[i];
    // A weight place that would overwrite the key digit makes the layout unusable.
    if (!validPlace(place) || place == layout.keyPlace) return std::nullopt;
    int code = static_cast<unsigned char>(padded[i]) + key + layout.offsets[i];
    if (code < 0 || code > 255) return std::nullopt;
    frame[static_cast<std::size_t>(place)] = static_cast<char>(static_cast<unsigned char>(code));
  }
  return frame;
}

std::string weightField(long weight) {
  std::string digits = std::to_string(weight);
  // A number longer than seven characters is returned whole, not cut.
  if (digits.size() >= kWeightChars) return digits;
  return std::string(kWeightChars - digits.size(), ' ') + digits;
}

}  // namespace wb::indicator
