#pragma once

namespace platform {

// Sets the allocator up for a long-running program with a handful of threads: at most two
// malloc arenas (glibc's default, eight per core, gives each thread that allocates an arena of
// its own whose free pages stay with it). Called first thing in main, before any thread starts.
void TuneAllocator();

}  // namespace platform
