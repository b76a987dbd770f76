// The three short lookup lists customers and the seller pick from. Their
// windows and entry dialogs are alike in every step and differ only in
// names and texts.
#pragma once

namespace belvane {

enum class TLookupKind { City, State, Zip };

}  // namespace belvane
