// A table password: its text, the MD5 digest of the text, and the cipher
// state keyed with that digest. The session's password objects own their
// cipher states; a table's password refers to the state of the session's
// object it was matched with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/Digest.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

class TDataEngine;
class TDataSession;

class TDataPassword {
 public:
  TDataPassword(TDataEngine& Engine, TDataSession* Session);
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text (cut to 255 characters), computes its digest and keys an
  // owned cipher state with it.
  void SetText(const std::string& Value);
  // True when CheckValue, deciphered with this password's state, equals the
  // digest: the table was made with this password.
  bool Matches(const std::array<std::uint8_t, 16>& CheckValue) const;
  // Case-sensitive.
  bool SameText(const std::string& Value) const { return Text == Value; }
  // Takes the other's text and digest and uses its cipher state without
  // owning it.
  void Assign(const TDataPassword& Other);
  void Clear();

  const std::string& GetText() const { return Text; }
  const TDigest& GetDigest() const { return Digest; }
  bool HasCipher() const { return State != nullptr; }
  bool OwnsCipher() const { return OwnedState != nullptr; }
  // The check value stored in a new encrypted table's header: the digest
  // enciphered with the state.
  std::array<std::uint8_t, 16> MakeCheckValue() const;
  void EncryptBuffer(void* Buffer, std::size_t Length) const;
  void DecryptBuffer(void* Buffer, std::size_t Length) const;

  TDataSession* Session;

 private:
  TDataEngine& Engine;
  std::string Text;
  TDigest Digest{};
  std::unique_ptr<TCipherState> OwnedState;
  TCipherState* State = nullptr;
};

}  // namespace tarn
