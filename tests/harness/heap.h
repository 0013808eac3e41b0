// Whether an operation repeated leaves the heap as it found it: an
// operation that loses memory makes the heap grow with every round. (The
// allocator's own books shift by a few bytes at a first failed allocation,
// so a single round cannot tell.) Under the sanitizers the heap is theirs
// and reads as empty; their own checks see what is lost there.
#pragma once
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <functional>

namespace zdx_test {

inline size_t heap_in_use()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

inline bool heap_stays_flat(const std::function<void()>& fn)
{
    fn();
    const size_t before = heap_in_use();
    for (int i = 0; i < 64; ++i)
        fn();
    return heap_in_use() < before + 1024;
}

// The most the heap held above where it stood when the watch began, over
// the samples taken: what a part of the process kept of data that passed
// through it, beside the Java VM's own heap.
class HeapWatch {
public:
    void sample() { most_ = std::max(most_, heap_in_use()); }
    size_t most_above() const { return most_ - start_; }

private:
    size_t start_ = heap_in_use();
    size_t most_ = start_;
};

}  // namespace zdx_test
