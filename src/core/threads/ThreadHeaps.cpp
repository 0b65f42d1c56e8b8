/*
 * Caps, trims and counts the GNU C library's malloc arenas; on other C libraries the first two do
 * nothing and the count is -1.
 */
#include "core/threads/ThreadHeaps.h"

#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ with the GNU C library
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void LimitThreadHeaps()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void ReturnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int ThreadHeapCount()
{
#if defined(__GLIBC__)
    // malloc_info reports one <heap> element per arena.
    char* text = nullptr;
    size_t length = 0;
    FILE* report = open_memstream(&text, &length);
    if (!report)
        return -1;
    const bool reported = malloc_info(0, report) == 0;
    std::fclose(report);
    int heaps = 0;
    // Each "<heap nr=" marks one arena; ++at steps past the match so strstr finds the next.
    for (const char* at = text; reported && at && (at = std::strstr(at, "<heap nr=")); ++at)
        ++heaps;
    // The caller frees the buffer that open_memstream allocated, even when the report failed.
    std::free(text);
    return reported ? heaps : -1;
#else
    return -1;
#endif
}
