// How the process's allocator keeps memory: called once at the start of
// each program, before any other thread runs.
//
// glibc serves a block of more than 128 KiB (rising with the largest block
// freed so far) straight from the system and hands it back when it is
// freed, and hands back the free top of the heap beyond 128 KiB too. A large
// read builds a row list and an answer of a megabyte or more; freed after
// the call, their pages go back to the system, and the next call of the
// same read faults every page in again (a thousand faults and several times
// the read's own time for the parcel list). `keep_freed_memory` has blocks up
// to 32 MiB taken from the heap and keeps up to 64 MiB of freed memory there,
// so a read after a quiet spell finds its pages in place. The process keeps
// its largest working set below that size resident instead of returning it.
#pragma once

namespace tessavon {

// Sets glibc's thresholds (`mallopt`); elsewhere it does nothing.
void keep_freed_memory();

}  // namespace tessavon
