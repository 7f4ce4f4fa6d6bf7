#pragma once

// Sets the C library's allocator up for long documents, once, at start-up.
//
// Large blocks (a long document's text, the arrays of its layout) get pages
// of their own, given back to the system when freed. Otherwise the library
// raises that threshold each time such a block is freed: the next long
// document then comes from its pools, and after it is gone most of that
// memory stays with the process, unused. Large starts at a quarter of a
// megabyte: the arrays a long document is built into grow by doubling, and
// each size they outgrow below that stays with the thread that built it.
//
// Each thread that allocates would otherwise get an arena of its own, up to
// eight a processor, and every arena keeps some memory after its thread has
// gone: there are as many as threads that allocate at the same time.
void tuneMemoryAllocator();

// How many arenas the allocator keeps on a machine of `processors`.
int allocatorArenas(int processors);
