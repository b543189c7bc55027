// orderedRun.h - many works on several threads, their ends taken in order.
#ifndef PMBATCH_ORDEREDRUN_H
#define PMBATCH_ORDEREDRUN_H

#include <atomic>
#include <cstddef>
#include <functional>

namespace pmbatch {

// Runs work(i, worker) for i in 0..n-1 on up to `jobs` threads and calls
// emit(i) on the calling thread in index order, each as soon as work(0..i)
// are done. worker is below max(1, jobs), and no two works run at once with
// the same worker (a thread's Workspace, say). tick(done) is called on the
// calling thread about every 100 ms and after each emit, with the number of
// finished works.
//
// cancel, when given: once it reads true no further work starts (the works
// not started count as done, unrun); emit is still called for every index,
// in order. The works in progress see the same flag through what they were
// given (a load's or a search's cancel) and stop soon after.
void runOrdered(size_t n, int jobs, const std::function<void(size_t, size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick,
                const std::atomic<bool>* cancel = nullptr);

// The same, for works that keep nothing per thread.
void runOrdered(size_t n, int jobs, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& emit, const std::function<void(size_t)>& tick);

// The number of threads for a run of "as many as the cores": the cores.
int defaultJobs();

}  // namespace pmbatch

#endif
