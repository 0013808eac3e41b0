// Message boxes have no screen here: the text goes to the log at WARNING
// level and to the standard error stream. Whether a box is shown at all
// (quiet mode) is the caller's decision.
#pragma once

void plat_message_box(const char* text, const char* caption);
