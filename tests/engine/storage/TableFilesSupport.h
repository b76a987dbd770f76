// What the table-file tests share: a table that owns the files, a cipher
// built from a password handed in directly, and error-code capture.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Digest.h"
#include "engine/base/EngineError.h"
#include "engine/storage/BufferedFile.h"
#include "engine/storage/DataEngine.h"
#include "support/EngineErrorCode.h"
#include "engine/storage/TableCipher.h"

namespace tarn::testing {

class TTestTable : public TTableFileOwner {
 public:
  bool InTransaction() const override { return false; }
  bool HasWrittenFiles() const override { return Written; }
  void MarkFilesWritten() override { Written = true; }
  bool ForceBufferFlush() const override { return false; }
  std::string TableName() const override { return "customer"; }
  std::string DatabaseName() const override { return "shop"; }
  bool Written = false;
};

// The engine's buffer cipher keyed with the MD5 digest of the password,
// as a table password sets it up.
class TPasswordCipher : public TTableCipher {
 public:
  explicit TPasswordCipher(const std::string& password) {
    ComputeStringDigest(password, Digest);
    Engine().CryptoInit(Digest.data(), static_cast<std::uint32_t>(Digest.size()), State);
  }
  void EncryptBuffer(void* buffer, std::size_t length) override { Engine().EncryptBuffer(State, buffer, length); }
  void DecryptBuffer(void* buffer, std::size_t length) override { Engine().DecryptBuffer(State, buffer, length); }
  // The value a new table stores to recognise its password.
  std::array<std::uint8_t, 16> CheckValue() {
    std::array<std::uint8_t, 16> check = Digest;
    EncryptBuffer(check.data(), check.size());
    return check;
  }
  bool Matches(const std::array<std::uint8_t, 16>& check) {
    std::array<std::uint8_t, 16> plain = check;
    DecryptBuffer(plain.data(), plain.size());
    return plain == Digest;
  }

  static TDataEngine& Engine() {
    static TDataEngine engine;
    return engine;
  }
  TDigest Digest{};
  TCipherState State;
};

// The passwords a session knows; the one whose check value fits opens the table.
class TTestPasswords : public TTableEncryption {
 public:
  explicit TTestPasswords(std::vector<std::string> known) {
    for (const std::string& text : known) Ciphers.emplace_back(text);
  }
  TTableCipher& OpenEncryption(const std::array<std::uint8_t, 16>& check) override {
    for (TPasswordCipher& cipher : Ciphers) {
      if (cipher.Matches(check)) return cipher;
    }
    RaiseError(err::PasswordRequired, {.Table = "customer"});
  }
  std::vector<TPasswordCipher> Ciphers;
};

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (FILE* f = std::fopen(name.c_str(), "rb")) {
    std::uint8_t buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
  }
  return bytes;
}

inline void WriteWholeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace tarn::testing
