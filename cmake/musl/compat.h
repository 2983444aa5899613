// Included first in every file of the static Linux module. The module is
// compiled against the musl C library but with the compiler's C++ headers,
// which were configured for glibc; only their header-only parts are used
// (no C++ library is linked). These few names make those headers compile:
// the glibc version test, the glibc name of the locale type, and clock
// variants of the thread waits that the headers declare but the module
// never calls.
#pragma once
#define __GLIBC_PREREQ(major, minor) 0
#define __locale_t locale_t

#include <pthread.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif
int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_mutex_clocklock(pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_rwlock_clockrdlock(pthread_rwlock_t*, clockid_t, const struct timespec*);
int pthread_rwlock_clockwrlock(pthread_rwlock_t*, clockid_t, const struct timespec*);
#ifdef __cplusplus
}
#endif
