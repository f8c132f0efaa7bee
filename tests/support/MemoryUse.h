#pragma once

#include <cstddef>

// Bytes the process holds from the C allocator right now (under AddressSanitizer, from its own
// allocator). Tests sample it while they drive the network to see what a peer made us allocate.
size_t AllocatedBytes();
