#pragma once

// Marks memory that a pool keeps for later as unaddressable for AddressSanitizer (and back), so
// that a use after delete is still caught; nothing in other builds.
//
// Memory a pool maps for itself is not the heap, and the leak checker does not look inside it:
// what its objects own would be reported as leaked. A mapped region is shown to the checker as a
// place that holds pointers (CANTILUNE_SCAN_REGION) until it is unmapped.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define CANTILUNE_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define CANTILUNE_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#define CANTILUNE_SCAN_REGION(region, size) __lsan_register_root_region(region, size)
#define CANTILUNE_UNSCAN_REGION(region, size) __lsan_unregister_root_region(region, size)
#else
#define CANTILUNE_POISON(block, size) ((void)(block), (void)(size))
#define CANTILUNE_UNPOISON(block, size) ((void)(block), (void)(size))
#define CANTILUNE_SCAN_REGION(region, size) ((void)(region), (void)(size))
#define CANTILUNE_UNSCAN_REGION(region, size) ((void)(region), (void)(size))
#endif
