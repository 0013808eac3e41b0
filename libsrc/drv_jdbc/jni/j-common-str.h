// Java strings made of the driver's text and read back into it.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>

// The bytes of a Java string while they are read.
struct JStrChars {
    jobject source;     // the string
    int32_t length;     // bytes
    char* chars;        // modified UTF-8, or the driver's code page (malloc); NUL-terminated
    int32_t utf8;
};

// A java.lang.String of text, decoded by the driver itself (never by the
// VM's default character set): utf8 set, the driver's UTF-8 (a character
// beyond U+FFFF as four bytes or as two encoded surrogates); clear, its 8-bit
// code page. Null for a null text or on failure (an exception may be pending).
jstring jNewString(JNIEnv* env, const char* text, int utf8);
// The same for length bytes of text (up to a NUL among them). *noMemory is
// set when the UTF-16 of a long text finds no memory.
jstring jNewStringN(JNIEnv* env, const char* text, size_t length, int utf8, bool* noMemory);
int jStringGetChars(JNIEnv* env, jstring str, JStrChars* holder, int utf8);
void jStringReleaseChars(JNIEnv* env, JStrChars* holder);
// New NUL-terminated copy (malloc); null for a null string or on failure.
char* jStringDup(JNIEnv* env, jstring str, int utf8);
