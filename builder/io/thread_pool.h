// The threads of the build's parallel work, kept from one phase to the next: a task goes to a
// thread that an earlier task left idle, or to a new one when none is. The phases of a build (the
// directories, the dictionary's sample and counts, the blocks) each started and ended threads of
// their own: four rounds of 14 to 15 threads, about half a millisecond each, all of it before the
// first block could start.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace quorvel {

// Tasks run on the pool, waited for together.
class TaskGroup {
  public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { Wait(); }

    // Runs the task on a thread of the pool. The task must not throw. Fails (std::system_error)
    // only when no thread is idle and the system refuses a new one; the task is then not run.
    void Run(std::function<void()> task);
    // Returns when every task run so far has returned.
    void Wait();

  private:
    std::mutex lock_;
    std::condition_variable done_;
    size_t running_ = 0;
};

// Runs work(0) .. work(n - 1): work(0) on the calling thread, the others on the pool; returns when
// all have returned. The work must not throw. With n of 0 or 1 it runs work(0) alone, here.
void RunOnThreads(unsigned n, const std::function<void(unsigned)>& work);

// How many threads a phase runs on: those asked for (0: one per core), no more than its shares
// of work, at least one.
unsigned ThreadsFor(unsigned asked, size_t shares);

}  // namespace quorvel
