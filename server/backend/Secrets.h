#pragma once

#include <string>
#include <string_view>

// Random identifiers and password hashing, from OpenSSL's libcrypto.
namespace server {

// `byteCount` random bytes from the system's secure generator, as lower-case hex.
std::string RandomHex(size_t byteCount);

// A salted, slow hash for storing a password: "pbkdf2-sha256$<iterations>$<salt hex>$<hash
// hex>", PBKDF2-HMAC-SHA256 with a fresh random 16-byte salt.
std::string HashPassword(std::string_view password);
// Whether `password` matches a value HashPassword made; compares in constant time.
bool VerifyPassword(std::string_view password, const std::string& stored);

// SHA-256 as lower-case hex (session tickets are kept only as their digest).
std::string Sha256Hex(std::string_view text);

}  // namespace server
