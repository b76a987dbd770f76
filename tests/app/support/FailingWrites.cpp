/*
 * Counts the writes of one kind to one table in a handler given to the engine's before-write
 * trigger, and throws at the chosen one; the destructor puts an empty handler in its place.
 */
#include "FailingWrites.h"

#include <stdexcept>
#include <utility>

#include "engine/base/LocaleText.h"
#include "engine/components/TarnEngine.h"

namespace belvane::testing {

TFailingWrites::TFailingWrites(std::string table, TWriteKind kind, int nth)
    : FTable(std::move(table)), FKind(kind), FNth(nth) {
  SetTrigger(true);
}

TFailingWrites::~TFailingWrites() { SetTrigger(false); }

void TFailingWrites::SetTrigger(bool on) {
  tarn::TTriggerEvent handler;
  // The handler keeps this object's address, so it has to be replaced before the object goes.
  if (on)
    handler = [this](dataset::TComponent&, tarn::TTarnSession&, tarn::TTarnDatabase&, const std::string& tableName,
                     tarn::TTarnRecord&) {
      if (tarn::CompareShortText(tableName, FTable) != 0) return;
      // Equality holds once: with FNth 2 the first matching write passes, the second throws and
      // the third passes again.
      if (++FSeen == FNth) throw std::runtime_error(kMessage);
    };
  tarn::TTarnEngine& engine = tarn::GetEngineComponent();
  switch (FKind) {
    case TWriteKind::Insert: engine.SetBeforeInsertTrigger(std::move(handler)); break;
    case TWriteKind::Update: engine.SetBeforeUpdateTrigger(std::move(handler)); break;
    case TWriteKind::Delete: engine.SetBeforeDeleteTrigger(std::move(handler)); break;
  }
}

}  // namespace belvane::testing
