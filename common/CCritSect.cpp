#include "common/CCritSect.h"

CCritSect::CCritSect() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CCritSect::~CCritSect() { pthread_mutex_destroy(&mutex); }

void CCritSect::Enter() noexcept { pthread_mutex_lock(&mutex); }

void CCritSect::Leave() noexcept { pthread_mutex_unlock(&mutex); }

bool CCritSect::TryEnter() noexcept { return pthread_mutex_trylock(&mutex) == 0; }

namespace {

// Internal linkage keeps one lock per shared library.
pthread_mutex_t singletonLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

} // namespace

namespace Common {

void EnterSingletonLock() noexcept { pthread_mutex_lock(&singletonLock); }

void LeaveSingletonLock() noexcept { pthread_mutex_unlock(&singletonLock); }

bool TryEnterSingletonLock() noexcept { return pthread_mutex_trylock(&singletonLock) == 0; }

} // namespace Common
