/*
 * Has glibc's malloc_trim return free heap memory, with no extra padding kept.
 */
#include "platform/Memory.h"

#include <malloc.h>

void ReleaseFreeMemory()
{
    malloc_trim(0);
}
