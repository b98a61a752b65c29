// Re-entrant locks: CCritSect, its scope object CCritSectLock, and the bare
// process-wide singleton lock of the library.
#pragma once

#include <pthread.h>

// A re-entrant mutual-exclusion object: the owning thread may enter it again
// and other threads get it after as many leaves as enters.
class CCritSect {
public:
    CCritSect() noexcept;
    virtual ~CCritSect();
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    void Enter() noexcept;
    void Leave() noexcept;
    bool TryEnter() noexcept;

private:
    pthread_mutex_t mutex;
};

// Enters the given section for its scope; a null pointer makes it do
// nothing, for code that may run without a lock.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect* section) noexcept : section(section)
    {
        if (section)
            section->Enter();
    }
    ~CCritSectLock()
    {
        if (section)
            section->Leave();
    }
    CCritSectLock(const CCritSectLock&) = delete;
    CCritSectLock& operator=(const CCritSectLock&) = delete;

private:
    CCritSect* section;
};

namespace Common {

// The library's one bare re-entrant lock for process-wide singletons. It
// exists from the moment the library is loaded (constant-initialised, so no
// static constructor has to run first) and is never destroyed. Each shared
// library that links the Common library has its own.
void EnterSingletonLock() noexcept;
void LeaveSingletonLock() noexcept;
bool TryEnterSingletonLock() noexcept;

class SingletonLockScope {
public:
    SingletonLockScope() noexcept { EnterSingletonLock(); }
    ~SingletonLockScope() { LeaveSingletonLock(); }
    SingletonLockScope(const SingletonLockScope&) = delete;
    SingletonLockScope& operator=(const SingletonLockScope&) = delete;
};

} // namespace Common
