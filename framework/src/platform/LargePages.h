#pragma once

#include <cstddef>

// The size of the regions below: one huge page of the processor.
constexpr size_t kLargePageBytes = 2 * 1024 * 1024;

// A region of kLargePageBytes bytes, aligned to its size. With huge true the kernel is asked to
// back it with one huge page when it is first written: a region written all over then costs one
// page fault where 4 KiB pages cost 512, and each fault of a fresh page costs tens of
// microseconds on a virtual machine; but the whole region then counts as used memory from its
// first write. Null when the memory could not be mapped; a kernel that gives no huge pages still
// gives the region in small pages. Given back only with FreeLargePageRegion.
void* AllocateLargePageRegion(bool huge);
void FreeLargePageRegion(void* region);

// At least bytes bytes of zeroes, aligned to kLargePageBytes, for a block written all over as
// soon as it is made (a window's frame): the kernel is asked to back it with huge pages, so that
// its first writes cost a few page faults rather than one per 4 KiB. Null when it could not be
// mapped. Given back only with FreeLargePages, with the same size.
void* AllocateLargePages(size_t bytes);
void FreeLargePages(void* block, size_t bytes);
