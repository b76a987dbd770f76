// The database-error texts of the engine components, each written once.
// "%s" takes a name. Texts the dataset framework already raises are named
// here too, as the framework's own constants, so that a component and the
// framework never spell one message two ways.
//
// Engine failures are not here: they reach the host as ETarnEngineError with
// the engine's text for their code (engine/base/EngineError.h).
#pragma once

#include "dataset/DatabaseError.h"

namespace tarn::cmsg {

// ---- Engine component ----
inline constexpr const char* EngineComponentExists = "An engine component already exists";
inline constexpr const char* EngineActive = "Cannot perform this operation when the engine is active";
inline constexpr const char* SessionNameInvalid = "Session name '%s' is not valid";
inline constexpr const char* InvalidFieldSize = "Invalid field size";

// ---- Session component ----
inline constexpr const char* SessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* SessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SessionNameMissing = "Session name is missing";
inline constexpr const char* SessionNameExists = "Session name '%s' already exists";
inline constexpr const char* AutoSessionActive = "Cannot perform this operation on the active auto-session";
inline constexpr const char* AutoSessionOnlyActive = "The active auto-session can be the only active session";
inline constexpr const char* AutoSessionExists = "This auto-session already exists";

// ---- Database component ----
inline constexpr const char* DatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* DatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* DatabaseNameMissing = "Database name is missing";
inline constexpr const char* DatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr const char* DatabaseNameExists = "Database name '%s' already exists";
inline constexpr const char* TransactionActive = "Database '%s' already has an active transaction";
inline constexpr const char* NoTransaction = "Database '%s' has no active transaction";

// ---- Field and index definitions ----
inline constexpr const char* FieldNameMissing = "Field name missing";
inline constexpr const char* DuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* NoIndexForFields = "No index for fields '%s'";

// ---- Parameters and custom functions ----
inline constexpr const char* ParamNotFound = "Parameter '%s' not found";
inline constexpr const char* FieldUnsupportedType = "Field '%s' is of an unsupported type";
inline constexpr const char* NoParamType = "No parameter type for parameter '%s'";
inline constexpr const char* FunctionNotFound = "Function '%s' not found";
inline constexpr const char* FunctionParamTypeMissing = "Function parameter data type missing for function '%s'";
inline constexpr const char* NoFunctionResultType = "No function result type for function '%s'";

// ---- Engine dataset ----
inline constexpr const char* ErrorCreatingTableHandle = "Error creating table handle";
// Not the framework's "Dataset not in edit or insert mode": the engine
// dataset names the table.
inline constexpr const char* TableNotEditing = "Table is not in edit or insert mode";
inline constexpr const char* FieldNotIndexField = "Field '%s' is not in the current index";
inline constexpr const char* NoLocateFields = "No fields specified for locate";
inline constexpr const char* TooManyLocateFields = "Too many fields for locate";
inline constexpr const char* BlobLocateField = "Blob field '%s' not allowed in locate or lookup";
inline constexpr const char* FieldIndexOutOfRange = "Field index out of range";
inline constexpr const char* IndexFieldAccess = "Cannot access index field '%s'";

// ---- Table and query components ----
inline constexpr const char* MissingTableName = "Missing table name";
inline constexpr const char* NoSqlStatement = "No SQL statement available";

// ---- Refusals of our own, where the components would otherwise go wrong
// silently (an empty extension, declarations the engine would cut, a locate
// whose values do not pair with its fields) ----
inline constexpr const char* InvalidExtension = "Invalid extension";
inline constexpr const char* TooManyFunctions = "Too many functions";
inline constexpr const char* TooManyFunctionParams = "Too many parameters for function '%s'";
inline constexpr const char* LocateValueCount = "Wrong number of values for locate";

// ---- Parameter values for the engine: a parameter whose entry the
// engine's 16-bit record offsets cannot reach is refused by name ----
inline constexpr const char* ParamRecordOverflow = "Parameter '%s' does not fit in the engine's parameter record";

// ---- Texts the framework raises as well: the framework's constants ----
inline constexpr const char* FieldNotFound = dataset::dsmsg::FieldNotFound;
inline constexpr const char* FieldReadOnly = dataset::dsmsg::FieldReadOnly;
inline constexpr const char* FieldUnknownType = dataset::dsmsg::FieldUnknownType;
inline constexpr const char* IndexNotFound = dataset::dsmsg::IndexNotFound;
inline constexpr const char* CircularDataLink = dataset::dsmsg::CircularDataLink;
inline constexpr const char* DataSetOpen = dataset::dsmsg::DataSetOpen;
inline constexpr const char* DataSetClosed = dataset::dsmsg::DataSetClosed;

}  // namespace tarn::cmsg
