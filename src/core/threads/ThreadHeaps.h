#pragma once

// The C library's heaps for threads. glibc gives a thread that starts allocating a heap (arena) of its
// own, up to eight per processor, and keeps each one as large as it ever grew: a sweep of many
// servers allocates on whichever of the pool's workers takes it and on the threads of its name
// lookups, so over many sweeps every heap grows to a sweep's size, and the program's memory with
// them. Elsewhere these do nothing.

// Holds the program to the main heap and one heap shared by every other thread. Call it first in
// main(), before any thread is started.
void LimitThreadHeaps();

// Gives the free memory of every heap back to the system, as after a sweep.
void ReturnFreeMemory();

// How many heaps the C library keeps now; -1 where that cannot be told.
int ThreadHeapCount();
