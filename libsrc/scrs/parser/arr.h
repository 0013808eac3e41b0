// Growable array of fixed-size elements, copied in by value. The lists of the
// parser and the cursor library are ARRs (a list of nodes holds PTNODE
// pointers). Failures are reported by 0 or null; nothing is logged.
#pragma once
#include <cstddef>
#include <cstdint>

struct ARR {
    uint32_t ar_count;     // elements in use
    uint32_t ar_capacity;  // elements allocated, at least 10
    void* ar_data;         // zero-filled block of ar_capacity elements
    size_t ar_elemSize;    // bytes per element, fixed at creation
};

// Called on an element being removed or freed; gets the element's address.
typedef void (*ARR_ELEM_FN)(void* elem);

// Empty array with room for 10 elements; null for size 0 or no memory.
ARR* arr_new(size_t elemSize);
// Copies elemSize bytes from elem to the end. 1, or 0 for a null argument or
// when the array cannot grow (it is then unchanged).
int arr_append(ARR* arr, const void* elem);
// Appends every element of src to dst. 1, or 0 when the element sizes differ
// or an append fails (the elements appended before stay).
int arr_append_all(ARR* dst, const ARR* src);
// Calls fn (when given) on element i, then closes the gap. 0 when i is out of
// range or arr is null, else 1.
int arr_remove(ARR* arr, uint32_t i, ARR_ELEM_FN fn);
// Calls fn (when given) on every element, frees the array and sets *arr null.
void arr_free(ARR** arr, ARR_ELEM_FN fn);

// Address of element i (no range check).
inline void* arr_at(const ARR* arr, uint32_t i)
{
    return static_cast<char*>(arr->ar_data) + static_cast<size_t>(i) * arr->ar_elemSize;
}
