/*
 * Parses minisign keys and signatures and checks them with libsodium. Text is split into lines and
 * decoded from strict base64 into fixed-size structs, with the lengths checked before any bytes
 * are copied. verify_trusted_comment proves the comment without the file, and verify_file repeats
 * that check before it reads the file. signed_release only splits the comment into words and
 * proves nothing, so its result counts only once the comment has been verified.
 */
#include "plugins/updater/minisign.h"

#include <sodium.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace talvex::updater {
namespace {

bool sodium_ready() {
  // The static runs sodium_init once and keeps its result, even a failure. A return of 1 means the
  // library was already initialized, so only negative values count as failure.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<QByteArray> strict_base64(const std::string& text) {
  // Without the abort option Qt skips characters outside the alphabet and decodes the rest. With
  // it a stray space or line break is an error, which is why callers trim first.
  auto r = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
  if (!r) return std::nullopt;
  return *r;
}

// Accepts both LF and CRLF endings. Empty lines in the middle are kept because the parsers go by
// line position; a final newline adds no extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty() && cur.back() == '\r') cur.pop_back();
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::optional<PublicKey> key_from_line(const std::string& line) {
  auto raw = strict_base64(trim(line));
  // The 42 bytes are the two letters "Ed", an 8-byte key id and a 32-byte key. The fixed-size
  // copies below depend on this length check.
  if (!raw || raw->size() != 42 || raw->at(0) != 'E' || raw->at(1) != 'd') return std::nullopt;
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->constData() + 2, 8);
  std::memcpy(k.key.data(), raw->constData() + 10, 32);
  return k;
}

std::optional<PublicKey> key_from_file_text(const std::string& text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !starts_with(lines[0], "untrusted comment:")) return std::nullopt;
  return key_from_line(lines[1]);
}

// The last byte comes first: an id with bytes 01 00 00 00 00 00 00 00 prints as 0000000000000001.
std::string hex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // minisign prints the id as a little-endian number.
  for (std::size_t i = n; i-- > 0;) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace

std::optional<PublicKey> parse_public_key(const std::string& text, std::string& error) {
  const std::string t = trim(text);
  if (t.empty()) {
    error = "no update public key is configured";
    return std::nullopt;
  }
  // The three forms cannot be confused. File text contains a space, which strict base64 refuses,
  // and a bare key line decodes to bytes that start with "Ed", not with the comment prefix.
  if (auto k = key_from_file_text(t)) return k;
  if (auto k = key_from_line(t)) return k;
  if (auto decoded = strict_base64(t))
    if (auto k = key_from_file_text(decoded->toStdString())) return k;
  error = "the configured update public key is not a minisign public key";
  return std::nullopt;
}

std::optional<Signature> parse_signature(const std::string& text, std::string& error) {
  std::string t = trim(text);
  if (t.empty()) {
    error = "the update has no signature";
    return std::nullopt;
  }
  if (!starts_with(t, "untrusted comment:")) {
    auto decoded = strict_base64(t);
    if (!decoded) {
      error = "the update signature is not a minisign signature";
      return std::nullopt;
    }
    t = decoded->toStdString();
  }
  const auto lines = lines_of(t);
  // Lines are taken by position: comment, file signature, trusted comment, global signature.
  // Anything after the fourth is ignored.
  if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], "trusted comment: ")) {
    error = "the update signature is not a minisign signature";
    return std::nullopt;
  }
  auto sig = strict_base64(trim(lines[1]));
  auto global = strict_base64(trim(lines[3]));
  // The signature line holds 74 bytes: two algorithm letters, an 8-byte key id and a 64-byte
  // signature. The global signature is 64 bytes with no header.
  if (!sig || sig->size() != 74 || !global || global->size() != 64 || sig->at(0) != 'E' ||
      (sig->at(1) != 'D' && sig->at(1) != 'd')) {
    error = "the update signature is not a minisign signature";
    return std::nullopt;
  }
  Signature s;
  s.prehashed = sig->at(1) == 'D';
  std::memcpy(s.key_id.data(), sig->constData() + 2, 8);
  std::memcpy(s.signature.data(), sig->constData() + 10, 64);
  // The comment is not trimmed, because the global signature covers its exact bytes and a dropped
  // trailing space would break verification.
  s.trusted_comment = lines[2].substr(std::strlen("trusted comment: "));
  std::memcpy(s.global_signature.data(), global->constData(), 64);
  return s;
}

bool verify_trusted_comment(const PublicKey& key, const Signature& sig, std::string& error) {
  if (!sodium_ready()) {
    error = "the signature library could not be started";
    return false;
  }
  // Comparing ids first gives a message that names both keys; the proof is the signature check
  // below.
  if (sig.key_id != key.key_id) {
    error = "the update was signed with another key (key id " + hex(sig.key_id.data(), 8) + ", expected " +
            hex(key.key_id.data(), 8) + ")";
    return false;
  }
  // The signed message is the 64-byte file signature followed by the comment, so a 40-byte comment
  // gives 104 bytes. This ties the comment to one file signature, and a comment moved from another
  // one fails.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
    error = "the trusted comment of the update signature does not verify";
    return false;
  }
  return true;
}

// For "version:1.2.0 platform:a-b note" this returns 1.2.0 and a-b and skips the last word. A
// repeated version or platform word is refused, as it would leave open which one counts.
std::optional<SignedRelease> signed_release(const std::string& trusted_comment, std::string& error) {
  SignedRelease r;
  int versions = 0, platforms = 0;
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    const std::size_t begin = trusted_comment.find_first_not_of(" \t", at);
    if (begin == std::string::npos) break;
    // The last word has no blank after it, so find_first_of returns npos and min turns that into
    // the end of the text.
    const std::size_t end = std::min(trusted_comment.find_first_of(" \t", begin), trusted_comment.size());
    const std::string word = trusted_comment.substr(begin, end - begin);
    if (starts_with(word, "version:")) r.version = word.substr(8), ++versions;
    if (starts_with(word, "platform:")) r.platform = word.substr(9), ++platforms;
    at = end;
  }
  if (versions != 1 || platforms != 1 || r.version.empty() || r.platform.empty()) {
    error = "the update signature does not name one version and one platform in its trusted comment";
    return std::nullopt;
  }
  return r;
}

bool verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& path,
                 std::int64_t max_bytes, std::string& error) {
  if (!verify_trusted_comment(key, sig, error)) return false;
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "the downloaded update could not be read";
    return false;
  }
  bool ok = false;
  if (sig.prehashed) {
    // The file is hashed in 1 MiB pieces, so memory use does not grow with its size. The hash has
    // no key and is 64 bytes long.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buf(1 << 20);
    for (;;) {
      const qint64 n = file.read(buf.data(), static_cast<qint64>(buf.size()));
      if (n < 0) {
        error = "the downloaded update could not be read";
        return false;
      }
      if (n == 0) break;
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()), static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    // The 64-byte digest itself is the signed message here, not the file's content.
    ok = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) == 0;
  } else {
    // The size is checked before readAll, which loads the whole file at once.
    if (file.size() > max_bytes) {
      error = "the update is too large to verify";
      return false;
    }
    const QByteArray all = file.readAll();
    ok = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(all.constData()),
                                     static_cast<unsigned long long>(all.size()), key.key.data()) == 0;
  }
  if (!ok) {
    error = "the update signature does not verify against the configured key";
    return false;
  }
  return true;
}

}  // namespace talvex::updater
