#pragma once
// While an object of this class lives, the system gives no new thread: the
// default stack of a new thread is larger than any address space, so that
// std::thread's constructor fails as it does when a limit on threads or
// memory is reached.
#include <cstddef>
#include <pthread.h>
#include <system_error>
#include <thread>

class pxNoNewThreads {
public:
    pxNoNewThreads() {
        saved = ::pthread_getattr_default_np(&before) == 0;
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        bool set = saved && ::pthread_attr_setstacksize(&huge, std::size_t(1) << 46) == 0 &&
                   ::pthread_setattr_default_np(&huge) == 0;
        ::pthread_attr_destroy(&huge);
        valid = set && !threadStarts();
    }
    ~pxNoNewThreads() {
        if (!saved)
            return;
        ::pthread_setattr_default_np(&before);
        ::pthread_attr_destroy(&before);
    }
    pxNoNewThreads(const pxNoNewThreads&) = delete;
    pxNoNewThreads& operator=(const pxNoNewThreads&) = delete;

    // False when threads still start: the test cannot show what it means to.
    bool isValid() const { return valid; }

private:
    static bool threadStarts() {
        try {
            std::thread([] {}).join();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    pthread_attr_t before;
    bool saved = false;
    bool valid = false;
};
