// A record of the calling thread's own. Every access to a variable of the
// thread's own from this library is a call into the dynamic loader, which
// the compiler makes again at each use: a caller reaches the record once,
// through this call, and keeps the reference.
#pragma once

template <class T>
[[gnu::noinline]] T& plat_thread_own()
{
    static thread_local T record;
    return record;
}
