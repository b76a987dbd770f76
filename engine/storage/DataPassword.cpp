/*
 * Turns a password text into a digest and a keyed cipher state, then checks and ciphers data with
 * that state. SetText builds a state the object owns, while Assign borrows another object's, which
 * must outlive the borrower. Ciphering goes through State alone, whoever owns it, and leaves the
 * buffer untouched when there is none.
 */
#include "engine/storage/DataPassword.h"

#include <algorithm>

#include "engine/storage/DataEngine.h"

namespace tarn {

TDataPassword::TDataPassword(TDataEngine& Engine_, TDataSession* Session_) : Session(Session_), Engine(Engine_) {}

void TDataPassword::SetText(const std::string& Value) {
  std::string text = Value.substr(0, 255);
  TDigest digest{};
  ComputeStringDigest(text, digest);
  auto state = std::make_unique<TCipherState>();
  // Keyed before any member changes, so an exception here leaves the previous password intact.
  Engine.CryptoInit(digest.data(), static_cast<std::uint32_t>(digest.size()), *state);
  Text = std::move(text);
  Digest = digest;
  OwnedState = std::move(state);
  State = OwnedState.get();
}

bool TDataPassword::Matches(const std::array<std::uint8_t, 16>& CheckValue) const {
  if (State == nullptr) return false;
  std::array<std::uint8_t, 16> copy = CheckValue;
  Engine.DecryptBuffer(*State, copy.data(), copy.size());
  return std::equal(copy.begin(), copy.end(), Digest.begin());
}

void TDataPassword::Assign(const TDataPassword& Other) {
  // Without this test, assigning an object to itself would free its owned state and leave State
  // dangling.
  if (&Other == this) return;
  Text = Other.Text;
  Digest = Other.Digest;
  OwnedState.reset();
  State = Other.State;
}

void TDataPassword::Clear() {
  Text.clear();
  Digest = {};
  OwnedState.reset();
  State = nullptr;
}

std::array<std::uint8_t, 16> TDataPassword::MakeCheckValue() const {
  std::array<std::uint8_t, 16> value{};
  std::copy(Digest.begin(), Digest.end(), value.begin());
  if (State != nullptr) Engine.EncryptBuffer(*State, value.data(), value.size());
  return value;
}

void TDataPassword::EncryptBuffer(void* Buffer, std::size_t Length) const {
  if (State != nullptr) Engine.EncryptBuffer(*State, Buffer, Length);
}

void TDataPassword::DecryptBuffer(void* Buffer, std::size_t Length) const {
  if (State != nullptr) Engine.DecryptBuffer(*State, Buffer, Length);
}

}  // namespace tarn
