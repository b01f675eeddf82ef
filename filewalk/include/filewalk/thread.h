#ifndef FILEWALK_THREAD_H
#define FILEWALK_THREAD_H
/*
 * The one way Vellumin starts a thread. The system refuses a new thread when memory or the thread limit runs out
 * (EAGAIN); every caller learns of it here, as an answer it must handle, and shows corvand_thread_refused_text.
 * (The application's shared pool starts all its threads once, at start-up, and keeps them.)
 */

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The program's own words for a thread that could not start. */
extern const char corvand_thread_refused_text[];

/*
 * Starts run(argument) on a new joinable thread with the process's default attributes. Returns 0, or the error
 * number of a refused start (EAGAIN as a rule), and then nothing was started and `*thread` is untouched.
 */
int corvand_thread_start(pthread_t *thread, void *(*run)(void *), void *argument);

/* For tests: the next `count` starts (of any thread) are refused with EAGAIN, as the system refuses them. */
void corvand_thread_refuse_next(int count);

#ifdef __cplusplus
} /* extern "C" */

#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace corvand {

// A start the system refused. Its code is the system's error (EAGAIN as a rule); what() is the program's own text.
class ThreadRefused : public std::system_error {
public:
    explicit ThreadRefused(int error) : std::system_error(error, std::generic_category()) {}
    const char* what() const noexcept override { return corvand_thread_refused_text; }
};

// A thread started by startThread. Like std::jthread it is joined when destroyed, unless detached first.
class Thread {
public:
    Thread() = default;
    Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}
    Thread& operator=(Thread&& other) noexcept {
        if (this != &other) {
            if (joinable_) join();
            handle_ = other.handle_;
            joinable_ = std::exchange(other.joinable_, false);
        }
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() {
        if (joinable_) join();
    }

    bool joinable() const noexcept { return joinable_; }
    void join() noexcept {
        if (!joinable_) return;
        pthread_join(handle_, nullptr);
        joinable_ = false;
    }
    void detach() noexcept {
        if (!joinable_) return;
        pthread_detach(handle_);
        joinable_ = false;
    }

private:
    friend Thread startThread(std::function<void()> body);
    Thread(pthread_t handle) noexcept : handle_(handle), joinable_(true) {}
    pthread_t handle_{};
    bool joinable_ = false;
};

// Runs the body startThread handed over, and frees it. An exception that leaves the body ends the program, as it
// does for std::thread.
inline void* runStartedThreadBody(void* argument) noexcept {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

// Starts `body` on a new thread (through corvand_thread_start). Throws ThreadRefused when the system refuses it, and
// std::bad_alloc when the body cannot be copied; in both cases `body` never runs.
inline Thread startThread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t handle{};
    if (const int error = corvand_thread_start(&handle, runStartedThreadBody, owned.get()); error != 0)
        throw ThreadRefused(error);
    owned.release(); // the thread owns it now
    return Thread(handle);
}

// Starts up to `count` threads, each running `body`, and returns those that started: a refused start ends the
// starting there, so the list may be shorter, or empty. For pools whose workers share their work out, where fewer
// workers (or the caller alone) still do all of it.
inline std::vector<Thread> startThreads(size_t count, const std::function<void()>& body) {
    std::vector<Thread> threads;
    threads.reserve(count);
    try {
        for (size_t i = 0; i < count; ++i) threads.push_back(startThread(body));
    } catch (const ThreadRefused&) {
    }
    return threads;
}

} // namespace corvand
#endif

#endif /* FILEWALK_THREAD_H */
