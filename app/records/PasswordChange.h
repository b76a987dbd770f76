// Changing the seller's start-up password, kept in the Password field of
// the user row. With a password set, the old one must be typed first; the
// new one is typed twice and stored only when both entries agree. Every
// refusal is told in an error box and leaves the stored password as it was.
#pragma once

namespace dataset {
class TDataSet;
}

namespace belvane {

class TUserPrompts;

// The longest password the Password field holds. A longer one would be cut
// when stored while the start-up prompt compares all that is typed: the
// seller could never get in again.
inline constexpr int kMaxPasswordLength = 20;

// Posts User's pending changes first (so the check sees the stored row),
// then asks as above through Prompts. User is the open user table; on an
// empty table the new password makes the row (its new-record handler gives
// the identifier). Raises what posting raises.
void ChangePassword(TUserPrompts& prompts, dataset::TDataSet& user);

}  // namespace belvane
