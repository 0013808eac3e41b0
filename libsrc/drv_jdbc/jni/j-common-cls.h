// The driver's embedded Java classes (the XA identifier, the class loader
// over the jar list and the block reader of the fetch) and the parser of
// data-source property lists.
#pragma once
#include <jni.h>

constexpr int kPropListSize = 100;

// One property of a list: value null when the item had no '='.
struct PropPair {
    char* name;
    char* value;
};

// zandorix/support/XAXid, defined from the embedded bytes when the VM does
// not know it. 0 or ER_GENERAL (the exception stays pending).
int jLoadXAXidClass(JNIEnv* env, jclass* out);
// zandorix/support/RowBlockReader, in the same way, with the support
// classes it uses and zandorix/support/ResultColumns.
int jLoadRowBlockReaderClass(JNIEnv* env, jclass* out);
// A new zandorix/support/ZDXClassLoader over the ';'-separated jar paths;
// null on failure (exceptions cleared).
jobject jNewClassLoader(JNIEnv* env, const char* pathList);

// Array of exactly kPropListSize entries ending at the first null name; null
// when memory runs out. Items split at ';' outside braces, name and value at
// the first '='.
PropPair* ParsePropertyList(const char* text);
void FreePropertyList(PropPair* list);
