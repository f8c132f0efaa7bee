#include "platform/Memory.h"

#include <malloc.h>

void ReleaseFreeMemory()
{
    // A sanitizer's build allocates through the sanitizer's own allocator: the C library's heap
    // holds nothing to give back. Trimming it anyway sets that unused heap up at the first call,
    // as the calling thread's own: two threads making their first call at once (the reads after
    // the first frame end together) both took it, and the second of them to end aborted the
    // program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    malloc_trim(0);
#endif
}
