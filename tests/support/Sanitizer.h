#pragma once

// BELVANE_ADDRESS_SANITIZER is 1 in a build with the address sanitizer,
// whichever compiler made it: GCC says so with __SANITIZE_ADDRESS__, clang
// only through __has_feature. Tests use it to shorten runs the sanitizer
// makes slow and to skip what it aborts on by design (impossible
// allocations).
#if defined(__SANITIZE_ADDRESS__)
#define BELVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BELVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BELVANE_ADDRESS_SANITIZER
#define BELVANE_ADDRESS_SANITIZER 0
#endif
