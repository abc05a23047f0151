// The cores this process may run on, and where a new thread starts.
//
//   const int n = AvailableCores();        // threads worth starting
//   ThreadPlacement placement;             // made by the starting thread
//   ... in thread number i (1 ... n-1), as it begins:
//   placement.Place(i);
//
// The system puts a new thread on its creator's core and moves it to an idle
// one only later; a memory-bound scan on two cores then runs its two threads
// on one core for a part of the search. Place moves thread i at once to a
// core of its own and then allows it every core again, so the threads start
// apart without being pinned.
#pragma once

#include <cstddef>
#include <vector>

namespace tesora {

// The cores the process may run on (its affinity mask where the system has
// one), at least 1.
int AvailableCores();

class ThreadPlacement {
 public:
  // Reads the process's cores and the core the calling thread is on (the
  // caller counts as thread number 0).
  ThreadPlacement();

  // Called by thread number i > 0 as it starts: moves it to the i-th core
  // after the caller's, wrapping around, then lets it run on every core the
  // process may use. Does nothing where the system offers no placement, with
  // fewer than two cores, or when the system refuses.
  void Place(int i) const;

 private:
  std::vector<int> cores_;  // the process's cores, in ascending order
  std::size_t first_ = 0;   // the index of the creator's core in cores_
};

}  // namespace tesora
