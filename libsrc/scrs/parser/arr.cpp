/*
 * Stores fixed-size elements by value in one heap block that doubles when full. An append copies
 * into the slot at the count or hands over to the growth helper, which moves everything to a new
 * block, so element addresses hold only until the next growth or removal. Slots past the count
 * stay zero. Only the block is released here; whatever elements point to is left to the callback.
 */
#include "scrs/parser/arr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kInitialCapacity = 10;

// Moves the elements to a block of twice the capacity and appends elem, which
// may point into the old block (freed only afterwards).
int arr_grow_append(ARR* arr, const void* elem)
{
    // Doubling keeps long lists linear to build.
    const uint64_t cap = static_cast<uint64_t>(arr->ar_capacity) * 2;
    // A capacity of 2^31 is refused because its double no longer fits 32 bits. The division keeps
    // the byte count from wrapping, and arr_new rules out a zero divisor.
    if (cap > UINT32_MAX || cap > SIZE_MAX / arr->ar_elemSize) return 0;
    void* data = calloc(static_cast<size_t>(cap), arr->ar_elemSize);
    if (!data) return 0;
    const size_t used = static_cast<size_t>(arr->ar_count) * arr->ar_elemSize;
    memcpy(data, arr->ar_data, used);
    memcpy(static_cast<char*>(data) + used, elem, arr->ar_elemSize);
    free(arr->ar_data);
    arr->ar_data = data;
    arr->ar_capacity = static_cast<uint32_t>(cap);
    ++arr->ar_count;
    return 1;
}

}  // namespace

ARR* arr_new(size_t elemSize)
{
    if (elemSize == 0) return nullptr;
    auto* arr = static_cast<ARR*>(calloc(1, sizeof(ARR)));
    if (!arr) return nullptr;
    arr->ar_data = calloc(kInitialCapacity, elemSize);
    if (!arr->ar_data) {
        free(arr);
        return nullptr;
    }
    arr->ar_capacity = kInitialCapacity;
    arr->ar_elemSize = elemSize;
    return arr;
}

int arr_append(ARR* arr, const void* elem)
{
    if (!arr || !elem) return 0;
    if (arr->ar_count == arr->ar_capacity) return arr_grow_append(arr, elem);
    memcpy(arr_at(arr, arr->ar_count), elem, arr->ar_elemSize);
    ++arr->ar_count;
    return 1;
}

int arr_append_all(ARR* dst, const ARR* src)
{
    if (!dst || !src || dst->ar_elemSize != src->ar_elemSize) return 0;
    const uint32_t n = src->ar_count;  // dst may be src
    // The source address is computed afresh each round, as an append may move the block when dst
    // is src.
    for (uint32_t i = 0; i < n; ++i)
        if (!arr_append(dst, arr_at(src, i))) return 0;
    return 1;
}

int arr_remove(ARR* arr, uint32_t i, ARR_ELEM_FN fn)
{
    if (!arr || i >= arr->ar_count) return 0;
    if (fn) fn(arr_at(arr, i));
    // Removing index 1 of 4 shifts two elements down; removing the last shifts none.
    memmove(arr_at(arr, i), arr_at(arr, i + 1), static_cast<size_t>(arr->ar_count - i - 1) * arr->ar_elemSize);
    --arr->ar_count;
    memset(arr_at(arr, arr->ar_count), 0, arr->ar_elemSize);
    return 1;
}

void arr_free(ARR** arr, ARR_ELEM_FN fn)
{
    if (!arr || !*arr) return;
    if (fn)
        for (uint32_t i = 0; i < (*arr)->ar_count; ++i) fn(arr_at(*arr, i));
    free((*arr)->ar_data);
    free(*arr);
    *arr = nullptr;
}
