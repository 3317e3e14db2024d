#pragma once
// The indicator simulator's parts, shared by the indicator_sim program and
// the tests: a weight sequence, the frames it gives, and a paced writer.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indicator/frame.h"

namespace wb::indicator::sim {

struct Step {
  enum class Kind { Steady, Drift, Negative, Garbled, Silent };
  Kind kind = Kind::Steady;
  long weight = 0;  // first weight
  long delta = 0;   // change per frame (drift)
  int frames = 10;  // frames sent (silent: none)
  int silentMs = 0; // silent: how long nothing is sent
};

// One step from its text: "steady:W[:N]", "drift:W:D[:N]", "negative:W[:N]",
// "garbled[:N]", "silent:MS". Nothing, with a message, when malformed.
std::optional<Step> parseStep(std::string_view text, std::string& error);

struct FrameOptions {
  int key = 0;          // key digit 0..9
  char status = ' ';    // the data byte that is not read
  FrameLayout layout = kIndicatorLayout;
};

// The bytes of a step's frames, one string per frame (garbled: broken frames
// and stray bytes that never form a good frame). Silent steps give none.
std::vector<std::string> framesFor(const Step& step, const FrameOptions& options);

// Writes the steps' frames one by one, pausing intervalMs after each, and
// waits through silent steps. Stops early when *stop becomes true or a write
// fails; returns false on a failed write.
bool writeSteps(const std::vector<Step>& steps, const FrameOptions& options, int intervalMs,
                const std::function<bool(std::string_view)>& write, const std::atomic<bool>* stop = nullptr);

// Creates a pseudo-terminal whose slave side is raw (8 bits, no echo, no
// translation). Returns the master descriptor (-1 on failure), the slave
// path, and the slave descriptor, which the caller keeps open so the master
// never sees a hang-up.
int openPseudoTerminal(std::string& slavePath, int& slaveFd);

// Writes all bytes to a descriptor, waiting while it is full.
bool writeAll(int fd, std::string_view bytes);

}  // namespace wb::indicator::sim
