/*
 * Limits glibc's malloc to two arenas through one mallopt call.
 */
#include "platform/memory/Allocator.h"

#include <malloc.h>

namespace platform {

void TuneAllocator() { ::mallopt(M_ARENA_MAX, 2); }

}  // namespace platform
