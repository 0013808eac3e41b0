// Helpers shared by the wrapper files (not part of the bridge's interface).
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "drv_jdbc/jni/j-common.h"

struct LongDataCell;

// UTF-16 scratch of n units: on the stack for short text, else on the heap
// (data() null when that cannot be had).
class JUnits {
public:
    explicit JUnits(size_t n)
    {
        if (n > kStack) {
            heap_.reset(new (std::nothrow) char16_t[n]);
            data_ = heap_.get();
        }
    }
    JUnits(const JUnits&) = delete;
    JUnits& operator=(const JUnits&) = delete;
    char16_t* data() const { return data_; }
    // The first n units of s (n within the scratch): false when memory ran
    // out or the read failed (no exception left pending).
    bool read(JNIEnv* env, jstring s, jsize n)
    {
        if (!data_) return false;
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(data_));
        if (!env->ExceptionCheck()) return true;
        env->ExceptionClear();
        return false;
    }

private:
    static constexpr size_t kStack = 512;
    char16_t stack_[kStack];
    std::unique_ptr<char16_t[]> heap_;
    char16_t* data_ = stack_;
};

// A Java string's text in the driver's 8-bit code page, read as UTF-16 and
// converted by the page's own table: a new block of its bytes (*length, when
// given) and a NUL (malloc). Null when the string cannot be read or memory
// runs out (no exception left pending).
char* jStringToPage(JNIEnv* env, jstring s, size_t* length);
