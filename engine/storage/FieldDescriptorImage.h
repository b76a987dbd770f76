// A field descriptor as the data file stores it: 768 bytes after the header,
// one per field.
#pragma once

#include <cstdint>

#include "engine/storage/FieldDescriptor.h"

namespace tarn {

// Decodes the stored part of a descriptor; the in-memory members (expression,
// origin, position) are reset. Short strings whose length byte exceeds their
// field are cut to it.
void ReadFieldDescriptor(const std::uint8_t* Image, TFieldDescriptor& Field);

// Encodes the stored part into 768 bytes; everything the file does not keep
// (bytes 481-484 and 486-767) is zero.
void WriteFieldDescriptor(const TFieldDescriptor& Field, std::uint8_t* Image);

// The name's length byte as stored, which may exceed the 60 characters the
// name can hold (the read cuts it there).
std::uint8_t StoredFieldNameLength(const std::uint8_t* Image);

}  // namespace tarn
