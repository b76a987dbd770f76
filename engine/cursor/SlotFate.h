// What a verify or repair run does with each physical record slot, and the
// fact that decided it. The facts are those the run found before it changed
// anything; verify and repair ask the same question of the same facts, so
// the line verify writes names what repair then does, for the same reason.
//
// A live record whose digest fails is kept under a new digest: its bytes
// changed on disk. Only an append cut short goes, and it needs evidence a
// record once whole never shows: its slot lies past the slots the header
// counted, it carries a RecordID past the last one handed out, or no entry
// of any index names its slot under any key (a record whose keys went in
// was whole when they did; a changed key leaves the old entry naming it).
//
// A slot whose state byte reads deleted goes back on the chain of deleted
// slots, unless the rest of the file says it holds a live record: a delete
// clears the digest, so a digest that holds means the record's bytes are
// whole, and one byte does not outweigh an index entry naming the slot, or
// the header's record count, which counts it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

// What the run knew of the table before it changed anything.
struct TSlotEvidence {
  // The header's count of physical records.
  std::int64_t CountedSlots = 0;
  // The header's last RecordID handed out.
  std::int32_t LastRecordID = 0;
  // Per slot number (0 unused): some index entry names it. Read from every
  // index whole; nothing when an index could not be read (then no slot goes
  // for want of an entry).
  std::optional<std::vector<bool>> Indexed;
  // The live records the header's record count holds that no slot in use
  // shows, and the slots reading deleted whose digest holds: when these are
  // no more than those, the count needs every one of them.
  std::int64_t UncountedRecords = 0;
  std::int64_t DeletedWithDigest = 0;
};

// A slot as the run read it.
struct TSlotReading {
  std::int32_t Number = 0;
  std::int32_t RecordID = 0;
  bool Deleted = false;
  // The stored digest equals the one computed from the record's fields.
  bool DigestHeld = true;
};

// Whether the evidence's indexes name slot number.
bool IndexesNameSlot(const TSlotEvidence& evidence, std::int32_t number);

enum class TSlotFateKind : std::uint8_t {
  // A sound record: nothing to do.
  Keep,
  // A record whose bytes changed on disk: kept, under a new digest.
  Restamp,
  // A deleted slot: back on the chain of deleted slots.
  Relink,
  // A live record whose state byte reads deleted: kept, its state byte
  // made live.
  Revive,
  // An append cut short, never a record: the slot is freed.
  Drop,
};

struct TSlotFate {
  TSlotFateKind Kind = TSlotFateKind::Keep;
  // The fact that decided a Drop or a Revive, as a log line's end.
  std::string Reason;
};

TSlotFate DecideSlotFate(const TSlotEvidence& evidence, const TSlotReading& slot);

}  // namespace tarn
