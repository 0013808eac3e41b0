// Connection strings the driver writes itself: the output string of a
// connect, the request as the trace and the prompt see it, and the connect
// text of a DTC enlistment. Every value reads back, item for item, as the
// value it was (connstr_item.h):
// - a plain keyword's value is written as it is when it holds none of ';',
//   '{' and '}', else in braces with each '}' doubled;
// - a braced list (URL, JDBC, DRIVER) is written as it is when it reads back
//   unchanged as one item (no ';' outside braces, braces balanced), else
//   wrapped in as many braces as keep all of it inside its item. Such a
//   value reads back with the braces added, which the agent's own stripping
//   of one pair takes off again; it never ends its item early, never starts
//   another keyword and never swallows the next one.
#pragma once
#include <string>

// Appends "key=value" (a null value is empty).
void ConnStrAppendItem(std::string& out, const char* key, const char* value);
// The value of a braced-list keyword as ConnStrAppendItem writes it.
std::string ConnStrValue(const char* value);
// The value of a plain keyword as ConnStrAppendItem writes it.
std::string ConnStrPlainValue(const char* value);
