#pragma once
// Stored passwords of the user table. A password is six characters, upper
// case, padded with blanks. It is kept as a salted, slow one-way hash
// (Argon2id) in PASS_H; PASS_W only tells whether a password is set: blank
// for none, the fixed marker once one is set. Nothing stored can be turned
// back into the password.
#include <optional>
#include <string>
#include <string_view>

namespace wb {

inline constexpr int kPasswordLength = 6;
inline constexpr std::string_view kPasswordMarker = "*HASH*";  // PASS_W of a user with a password
inline constexpr int kPassHashWidth = 128;                     // width of PASS_H

// How much work a new hash costs. Interactive is for every real password;
// Minimal keeps tests fast and is never used by the program itself.
enum class HashCost { Interactive, Minimal };

// The six-character form the login compares: ASCII letters upper-cased, then
// padded with blanks to six bytes (a longer text is kept whole).
std::string normalizePassword(std::string_view typed);

struct StoredPassword {
  std::string passW;  // the marker
  std::string passH;  // the hash text (fits kPassHashWidth)
};

// Hash of normalizePassword(typed) with a fresh random salt; nothing when the
// library cannot work (out of memory).
std::optional<StoredPassword> makeStoredPassword(std::string_view typed, HashCost cost = HashCost::Interactive);

// Whether `typed` is the password of a row holding passW and passH. A blank
// PASS_W never matches, nor does any PASS_W other than the marker, nor a
// damaged hash. The comparison is the library's constant-time verification;
// a row that cannot match costs the same work as one that does not.
bool passwordMatches(std::string_view passW, std::string_view passH, std::string_view typed);

// The work of one verification of `typed` against a stored password of the
// program's cost, matching nothing: what the login spends on a code that is
// not in the user table, so that the answer takes as long as for a known one.
void spendVerificationWork(std::string_view typed);

// The password verifications this process has run, and the algorithm and
// cost ("$argon2id$v=19$m=...,t=...,p=...") of the hash the last one checked:
// lets tests see that every refused login does the same work, without a clock.
struct VerificationTally {
  long count = 0;
  std::string lastCost;
};
VerificationTally verificationsSoFar();

bool isBlank(std::string_view text);

}  // namespace wb
