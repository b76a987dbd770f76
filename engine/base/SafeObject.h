// The base of the engine's long-lived, handle-like objects (sessions, database
// directories, cursors, BLOB buffers, SQL statements): a reference to one can
// be tested for pointing at a live engine object.
#pragma once

#include <cstdint>

namespace tarn {

class TSafeObject {
 public:
  TSafeObject();
  TSafeObject(const TSafeObject&);
  TSafeObject& operator=(const TSafeObject&) { return *this; }
  virtual ~TSafeObject();

  // False for null; otherwise true exactly while Object is a constructed,
  // not yet destroyed engine object. The answer comes from the process-wide
  // list of live objects, so a freed or foreign pointer is never read.
  // An object joins the list when its base part is built and leaves it when
  // its base part is destroyed. A pointer whose memory was reused by a new engine
  // object reads as valid (it is one).
  static bool IsValid(const TSafeObject* Object);

 private:
  // Length byte and characters of the signature every live instance carries.
  std::uint8_t SignatureLength;
  char Signature[10];
};

}  // namespace tarn
