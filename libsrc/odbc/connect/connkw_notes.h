// The notes of a connect (ConnKwNotes in connkw.h): what the keyword parse
// met that it could not take as written. Connect processing owns them under
// g_connectLock, as it owns the keyword table.
#pragma once

struct ConnStrItem;

// Forgets the notes of the parse before.
void ConnKwNotesClear();
// Notes an item of the connection string starting at text that is no
// keyword of the driver, has no '=' or lost its braces.
void ConnKwNoteItem(const ConnStrItem& item, const char* text);
// Notes a later item of the keyword key, which the connect did not read.
void ConnKwNoteRepeated(const ConnStrItem& item, const char* text, const char* key);
// Once the keywords are filled: notes the settings of the data source's
// section that the driver does not read, and the values their keywords
// cannot read, each named with the place it was written.
void ConnKwNoteSources();
