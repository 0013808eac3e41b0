// Connection strings the driver writes itself: the output string of a
// connect and the connect text of a DTC enlistment.
//
// The connection-string parser ends an item at a ';' outside braces and keeps
// braces in the value. A value is therefore written as it is when it would
// read back unchanged as one item (no ';' outside braces, braces balanced);
// any other value is wrapped in as many braces as keep all of it inside its
// item. Such a value reads back with the braces added, but it never ends its
// item early, never starts another keyword and never swallows the next one.
#pragma once
#include <string>

// Appends "key=value" (a null value is empty).
void ConnStrAppendItem(std::string& out, const char* key, const char* value);
// The value as ConnStrAppendItem writes it.
std::string ConnStrValue(const char* value);
