#pragma once

// Marks memory that a pool keeps for later as unaddressable for AddressSanitizer (and back), so
// that a use after delete is still caught; nothing in other builds.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CANTILUNE_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define CANTILUNE_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define CANTILUNE_POISON(block, size) ((void)(block), (void)(size))
#define CANTILUNE_UNPOISON(block, size) ((void)(block), (void)(size))
#endif
