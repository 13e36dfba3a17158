// How many cores the calling thread may run on: the processors of its
// affinity mask (as `taskset` or a container's CPU set leaves them), not all
// the machine has. A pool sized by the machine alone puts several threads on
// each allowed core, and the one thread the others wait on is preempted by
// its own helpers.
//
// Contract: callable from any thread; reads the calling thread's mask.
#pragma once

namespace tessavon {

// At least 1; where the mask cannot be read, the processors online.
unsigned usable_cores();

}  // namespace tessavon
