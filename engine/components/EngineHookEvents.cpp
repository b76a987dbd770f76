// The engine component's hook events: assigning one installs the engine
// hook that calls it with this component as Sender; clearing it gives the
// engine its built-in cipher, compression or word handling back.
#include "engine/components/TarnEngine.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

// The member is set before the hook is installed, because the lambda captures only this and calls
// whatever the member holds at that time. The component must therefore clear the hook before it
// goes away. The other setters here work the same way.
void TTarnEngine::SetOnCryptoInit(TCryptoInitEvent handler) {
  FOnCryptoInit = std::move(handler);
  if (!FOnCryptoInit) return GetDataEngine().SetOnCryptoInit({});
  GetDataEngine().SetOnCryptoInit(
      [this](const void* key, std::uint32_t keyLength, TCipherState& state) { FOnCryptoInit(*this, key, keyLength, state); });
}

// The block comes without a length and is changed in place, so the handler has to know the
// cipher's block size.
void TTarnEngine::SetOnEncryptBlock(TEncryptBlockEvent handler) {
  FOnEncryptBlock = std::move(handler);
  if (!FOnEncryptBlock) return GetDataEngine().SetOnEncryptBlock({});
  GetDataEngine().SetOnEncryptBlock(
      [this](TCipherState& state, std::uint8_t* block) { FOnEncryptBlock(*this, state, block); });
}

// Encryption and decryption are assigned separately and nothing here ties them together; a handler
// for one alone leaves the other with the engine's own cipher.
void TTarnEngine::SetOnDecryptBlock(TDecryptBlockEvent handler) {
  FOnDecryptBlock = std::move(handler);
  if (!FOnDecryptBlock) return GetDataEngine().SetOnDecryptBlock({});
  GetDataEngine().SetOnDecryptBlock(
      [this](TCipherState& state, std::uint8_t* block) { FOnDecryptBlock(*this, state, block); });
}

// The state is passed by reference, so what the handler resets is the engine's own copy, used by
// the block calls that follow.
void TTarnEngine::SetOnCryptoReset(TCryptoResetEvent handler) {
  FOnCryptoReset = std::move(handler);
  if (!FOnCryptoReset) return GetDataEngine().SetOnCryptoReset({});
  GetDataEngine().SetOnCryptoReset([this](TCipherState& state) { FOnCryptoReset(*this, state); });
}

void TTarnEngine::SetOnCompress(TCompressEvent handler) {
  FOnCompress = std::move(handler);
  if (!FOnCompress) return GetDataEngine().SetOnCompress({});
  // The engine passes the result buffer before the level, while the event takes the level first;
  // the lambda swaps the two.
  GetDataEngine().SetOnCompress(
      [this](const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) {
        FOnCompress(*this, source, length, level, result);
      });
}

void TTarnEngine::SetOnDecompress(TDecompressEvent handler) {
  FOnDecompress = std::move(handler);
  if (!FOnDecompress) return GetDataEngine().SetOnDecompress({});
  // No level comes with this call, so compressed data has to be readable without knowing the level
  // it was made with.
  GetDataEngine().SetOnDecompress([this](const void* source, std::size_t length, TByteBuffer& result) {
    FOnDecompress(*this, source, length, result);
  });
}

void TTarnEngine::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  FOnTextIndexFilter = std::move(handler);
  if (!FOnTextIndexFilter) return GetDataEngine().SetOnTextIndexFilter({});
  // The text is passed by reference, and what the handler leaves in it goes back to the engine.
  GetDataEngine().SetOnTextIndexFilter(
      [this](const std::string& tableName, const std::string& fieldName, std::string& text) {
        FOnTextIndexFilter(*this, tableName, fieldName, text);
      });
}

void TTarnEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  FOnTextIndexTokenFilter = std::move(handler);
  if (!FOnTextIndexTokenFilter) return GetDataEngine().SetOnTextIndexTokenFilter({});
  // Unlike the text filter, the handler cannot change the word; its answer is the include flag
  // alone.
  GetDataEngine().SetOnTextIndexTokenFilter(
      [this](const std::string& tableName, const std::string& fieldName, const std::string& word, bool& include) {
        FOnTextIndexTokenFilter(*this, tableName, fieldName, word, include);
      });
}

// Going through the setters empties both the stored handlers and the engine's hooks. The
// custom-function event is not among them; TCustomFunctionHook::Reset clears that one.
void TTarnEngine::ClearHookEvents() {
  SetOnCryptoInit({});
  SetOnEncryptBlock({});
  SetOnDecryptBlock({});
  SetOnCryptoReset({});
  SetOnCompress({});
  SetOnDecompress({});
  SetOnTextIndexFilter({});
  SetOnTextIndexTokenFilter({});
}

}  // namespace tarn
