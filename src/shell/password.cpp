#include "shell/password.h"

#include <sodium.h>

#include <atomic>
#include <mutex>

#include "kit/utf8.h"

namespace wb {

namespace {

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

// A well-formed hash with the parameters of every password the program
// stores, matching no password: verifying against it costs what verifying a
// real one costs.
const std::string& standInHash() {
  static const std::string hash = [] {
    const unsigned char salt[crypto_pwhash_SALTBYTES] = {'w', 'e', 'i', 'g', 'h', 'b', 'r', 'i',
                                                        'd', 'g', 'e', '-', 's', 'a', 'l', 't'};
    unsigned char digest[32] = {};
    char salt64[64], digest64[64];
    sodium_bin2base64(salt64, sizeof salt64, salt, sizeof salt, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    sodium_bin2base64(digest64, sizeof digest64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return "$argon2id$v=19$m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) +
           ",t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ",p=1$" + salt64 + "$" + digest64;
  }();
  return hash;
}

std::atomic<long> verificationsRun{0};
std::mutex lastCostLock;
std::string lastCost;

// Every verification goes through here, so the count and the cost of the
// last one are what the process really did.
bool verify(const std::string& hash, const std::string& pw) {
  ++verificationsRun;
  {
    // "$argon2id$v=19$m=...,t=...,p=...$salt$digest": the part before the salt.
    std::size_t end = 0;
    for (int i = 0; i < 4 && end != std::string::npos; ++i) end = hash.find('$', end + (i > 0 ? 1 : 0));
    std::lock_guard<std::mutex> l(lastCostLock);
    lastCost = hash.substr(0, end);
  }
  return crypto_pwhash_str_verify(hash.c_str(), pw.data(), pw.size()) == 0;
}

}  // namespace

VerificationTally verificationsSoFar() {
  std::lock_guard<std::mutex> l(lastCostLock);
  return {verificationsRun.load(), lastCost};
}

void spendVerificationWork(std::string_view typed) {
  if (!sodiumReady()) return;
  const std::string pw = normalizePassword(typed);
  // It matches no password; only the time it takes counts.
  if (verify(standInHash(), pw)) return;
}

bool isBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\0') return false;
  return true;
}

std::string normalizePassword(std::string_view typed) {
  std::string pw = kit::asciiUpper(typed);
  if (pw.size() < static_cast<std::size_t>(kPasswordLength)) pw.resize(kPasswordLength, ' ');
  return pw;
}

std::optional<StoredPassword> makeStoredPassword(std::string_view typed, HashCost cost) {
  if (!sodiumReady()) return std::nullopt;
  const std::string pw = normalizePassword(typed);
  const unsigned long long ops =
      cost == HashCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
  const std::size_t mem = cost == HashCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, pw.data(), pw.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  std::string hash(out);
  if (hash.size() > static_cast<std::size_t>(kPassHashWidth)) return std::nullopt;
  return StoredPassword{std::string(kPasswordMarker), std::move(hash)};
}

bool passwordMatches(std::string_view passW, std::string_view passH, std::string_view typed) {
  const std::string hash = trimRight(passH);
  // A row that can match no password costs the same work as a wrong
  // password, so the time taken never tells which check failed.
  if (isBlank(passW) || trimRight(passW) != kPasswordMarker || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES ||
      !sodiumReady()) {
    spendVerificationWork(typed);
    return false;
  }
  const std::string pw = normalizePassword(typed);
  return verify(hash, pw);
}

}  // namespace wb
