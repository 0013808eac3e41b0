// The login prompt of the login dialog library libzdxset32w.so, opened at
// run time from the loader path. Without the library (or its two functions)
// every prompt reads as cancelled.
#pragma once

// Shows the prompt for a connection string (8-bit, UTF-8 for charKind 'W').
// Returns 1 when the user confirmed: *result then holds the complete
// connection string to use, which LoginPromptFree releases. Any other
// result is a cancel; *result is null.
int LoginPrompt(void* hwnd, const char* driver, const char* connStr, int charKind, char** result);
void LoginPromptFree(char* result);
