// The program's heap set up for a start that fills caches of several
// megabytes at once: the engine's record, index and result buffers and
// Qt's widgets. Each 4 KB page a process touches for the first time costs a
// fault, and on virtual machines such a fault is dear (some 10 us); the
// start touches thousands. Grown in one large step and marked for the
// kernel's transparent huge pages, the heap takes one fault per 2 MB
// instead.
#pragma once

namespace belvane {

// Grows the heap by a reserve marked for huge pages, and has blocks up to
// 32 MB come from the heap. Called once, first thing in the program, before
// the heap is much used. True when the reserve was set up; false when the
// allocator or the kernel did not allow it (another allocator in place,
// as under the address sanitizer), which changes nothing but the speed.
bool ReserveLargePageHeap();

}  // namespace belvane
