#pragma once

// Gives the memory that the heap holds free (freed blocks, in every thread's part of the heap)
// back to the system, so that a program that has let go of a large read no longer counts it as
// its own. Takes a few milliseconds for a heap of a hundred megabytes.
void ReleaseFreeMemory();
