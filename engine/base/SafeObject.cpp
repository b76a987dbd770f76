#include "engine/base/SafeObject.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace tarn {
namespace {

constexpr char kSignature[10] = {'T', 'a', 'r', 'n', 'O', 'b', 'j', 'e', 'c', 't'};

// The live objects of the process. Never destroyed, so an object that
// outlives static destruction (a global session, say) can still leave it.
struct TLiveObjects {
  std::mutex Lock;
  std::unordered_set<const TSafeObject*> Objects;
};

TLiveObjects& LiveObjects() {
  static TLiveObjects* live = new TLiveObjects;
  return *live;
}

}  // namespace

TSafeObject::TSafeObject() {
  std::memcpy(Signature, kSignature, sizeof Signature);
  SignatureLength = sizeof Signature;
  TLiveObjects& live = LiveObjects();
  std::lock_guard guard(live.Lock);
  live.Objects.insert(this);
}

TSafeObject::TSafeObject(const TSafeObject&) : TSafeObject() {}

TSafeObject::~TSafeObject() {
  SignatureLength = 0;
  TLiveObjects& live = LiveObjects();
  std::lock_guard guard(live.Lock);
  live.Objects.erase(this);
}

bool TSafeObject::IsValid(const TSafeObject* Object) {
  if (Object == nullptr) return false;
  TLiveObjects& live = LiveObjects();
  std::lock_guard guard(live.Lock);
  if (live.Objects.count(Object) == 0) return false;
  // A registered object is live memory; its signature guards against an
  // object overwritten by a stray write.
  return Object->SignatureLength == sizeof Object->Signature &&
         std::memcmp(Object->Signature, kSignature, sizeof kSignature) == 0;
}

}  // namespace tarn
