/*
 * Turns passwords into self-describing strings and checks them again, and makes random identifiers
 * and digests in hex. Hashing and checking share one derivation: hashing writes the iteration
 * count and salt beside the result, and checking reads them back to repeat the same computation. A
 * failure inside OpenSSL's random generator or PBKDF2 throws, while a malformed stored value just
 * fails to verify.
 */
#include "server/backend/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace server {
namespace {

constexpr int kIterations = 120000;
constexpr size_t kSaltBytes = 16;
// SHA-256's own output size, so PBKDF2 computes a single block.
constexpr size_t kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";

std::string Hex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Accepts both letter cases. On failure `out` may hold the bytes decoded so far, so callers must
// not use it then.
bool Unhex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // Both digits must be consumed: "4g" parses as 4 but stops after one character, and is
    // refused.
    if (ec != std::errc() || end != hex.data() + i + 2) return false;
    out.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

std::vector<unsigned char> Derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
  std::vector<unsigned char> hash(kHashBytes);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(hash.size()), hash.data()) != 1) {
    // Throwing keeps a failed derivation from passing on the zero-filled buffer as a hash.
    throw std::runtime_error("PBKDF2 failed");
  }
  return hash;
}

}  // namespace

std::string RandomHex(size_t byteCount) {
  std::vector<unsigned char> bytes(byteCount);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the secure random generator failed");
  }
  return Hex(bytes.data(), bytes.size());
}

std::string HashPassword(std::string_view password) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("the secure random generator failed");
  }
  const auto hash = Derive(password, salt, kIterations);
  // The count is stored with the hash, so values made earlier still verify after kIterations
  // changes.
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
         Hex(salt.data(), salt.size()) + "$" + Hex(hash.data(), hash.size());
}

bool VerifyPassword(std::string_view password, const std::string& stored) {
  // scheme$iterations$salt$hash
  const auto a = stored.find('$');
  // A missing separator carries npos on to `c`, so the one test of `c` below covers all three.
  const auto b = a == std::string::npos ? a : stored.find('$', a + 1);
  const auto c = b == std::string::npos ? b : stored.find('$', b + 1);
  if (c == std::string::npos || stored.compare(0, a, kScheme) != 0) return false;
  int iterations = 0;
  const auto [end, ec] = std::from_chars(stored.data() + a + 1, stored.data() + b, iterations);
  // The upper bound keeps a damaged count from tying up the caller in a very long derivation.
  if (ec != std::errc() || end != stored.data() + b || iterations < 1 || iterations > 10000000) {
    return false;
  }
  std::vector<unsigned char> salt, expected;
  // The size check must come before the comparison, which reads kHashBytes from both buffers and
  // would run past a shorter one.
  if (!Unhex(std::string_view(stored).substr(b + 1, c - b - 1), salt) ||
      !Unhex(std::string_view(stored).substr(c + 1), expected) || expected.size() != kHashBytes) {
    return false;
  }
  const auto actual = Derive(password, salt, iterations);
  return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return Hex(digest, sizeof digest);
}

}  // namespace server
