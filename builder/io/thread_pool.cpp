// The pool of thread_pool.h: threads that wait for the next task instead of ending.
#include "io/thread_pool.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

class Pool {
  public:
    // The process's pool, never destroyed: its idle threads wait on it until the process ends.
    static Pool& Shared() {
        static Pool* pool = new Pool;
        return *pool;
    }

    void Run(std::function<void()> task) {
        std::unique_lock<std::mutex> hold(lock_);
        tasks_.push_back(std::move(task));
        if (idle_ >= tasks_.size()) {
            hold.unlock();
            ready_.notify_one();
            return;
        }
        try {
            std::thread([this] { Serve(); }).detach();
        } catch (...) {
            tasks_.pop_back();
            throw;
        }
    }

  private:
    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            ++idle_;
            ready_.wait(hold, [this] { return !tasks_.empty(); });
            --idle_;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            hold.unlock();
            task();
            task = nullptr;  // what it holds goes before the thread waits again
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0;  // threads waiting for a task
};

}  // namespace

void TaskGroup::Run(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++running_;
    }
    try {
        Pool::Shared().Run([this, task = std::move(task)] {
            task();
            std::lock_guard<std::mutex> hold(lock_);
            if (--running_ == 0) done_.notify_all();
        });
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        --running_;
        throw;
    }
}

void TaskGroup::Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return running_ == 0; });
}

unsigned ThreadsFor(unsigned asked, size_t shares) {
    size_t threads = asked ? asked : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max<size_t>(1, std::min(threads, shares)));
}

void RunOnThreads(unsigned n, const std::function<void(unsigned)>& work) {
    TaskGroup group;
    for (unsigned t = 1; t < n; ++t) group.Run([&work, t] { work(t); });
    work(0);
    group.Wait();
}

}  // namespace quorvel
