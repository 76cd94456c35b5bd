#pragma once
// Minisign signatures, checked with libsodium: Ed25519 over the file's
// BLAKE2b-512 hash ("ED", the default) or over the file itself ("Ed", the
// legacy form), the key id, and the global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace talvex::updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Accepts the base64 of a public-key file (the configured form), the file's
// text itself, or its key line alone.
std::optional<PublicKey> parse_public_key(const std::string& text, std::string& error);

// Accepts a signature file's text, or its base64.
std::optional<Signature> parse_signature(const std::string& text, std::string& error);

// Checks the key id and the global signature over the trusted comment; needs
// no file, so an offered update can be judged before it is downloaded.
bool verify_trusted_comment(const PublicKey& key, const Signature& sig, std::string& error);

// What a release signature vouches for, read from its trusted comment:
// blank-separated words, among them "version:<version>" and
// "platform:<target>-<arch>" (other words are ignored).
struct SignedRelease {
  std::string version;
  std::string platform;
};
std::optional<SignedRelease> signed_release(const std::string& trusted_comment, std::string& error);

// Verifies the file at path and the trusted comment; false with a reason when
// either does not verify.
// Legacy signatures need the whole file in memory: max_bytes bounds it.
bool verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& path,
                 std::int64_t max_bytes, std::string& error);

}  // namespace talvex::updater
