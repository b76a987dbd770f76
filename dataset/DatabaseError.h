// The database error: the framework's refusal of a misuse (wrong state,
// unknown name, missing value). Raised for a named component, the message
// reads "Name: message".
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace dataset {

class TComponent;

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// Messages; "%s" takes a name or a value.
namespace dsmsg {
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* CircularDataLink = "Circular data links are not allowed";
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldSizeMismatch = "Size mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* FieldUnknownType = "Field '%s' is of an unknown type";
inline constexpr const char* FieldNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* IndexNotFound = "Index '%s' not found";
inline constexpr const char* NotCalculatedField = "Field '%s' is not a calculated field";
}  // namespace dsmsg

// Raise EDatabaseError; a component with a name prefixes "Name: ".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const std::string& format, std::initializer_list<std::string> args,
                                   const TComponent* component = nullptr);

}  // namespace dataset
