/*
 * Composes the text of a database error and throws it; the formatting variant goes through the
 * plain one, so both prefix names alike.
 */
#include "dataset/DatabaseError.h"

#include "dataset/Component.h"
#include "engine/base/ConvertError.h"

namespace dataset {

void DatabaseError(const std::string& message, const TComponent* component) {
  // Without a name there is no prefix, not even the colon.
  if (component != nullptr && !component->GetName().empty())
    throw EDatabaseError(component->GetName() + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(const std::string& format, std::initializer_list<std::string> args,
                      const TComponent* component) {
  DatabaseError(tarn::FormatConvertMessage(format, args), component);
}

}  // namespace dataset
