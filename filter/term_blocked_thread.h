// Threads that never take SIGTERM: its handler sets the cancel flag that the
// reader's thread reads, which is sound only on that thread (the kernel
// hands a process's signal to any thread that does not block it).  Threads
// made from these inherit the mask, the page printer's among them.
#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace kavrin::filter {

template <class F, class... Args>
std::thread term_blocked_thread(F&& f, Args&&... args) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    std::thread t(std::forward<F>(f), std::forward<Args>(args)...);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
}

}  // namespace kavrin::filter
