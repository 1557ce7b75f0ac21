// Properties of the current object of the main scene Scene (world object,
// or added object while TOGGLE_ADDED is set): its name, environment-mapping
// flag and volume kind, and the information text the editor shows about it.
// Without a current object (index negative, not below the table's count,
// empty entry) the setters change nothing.
#pragma once

// Bytes the information text may need for any object: every float is
// printed with "%3.3f", whose width has no bound, so callers that want the
// whole text give this much; a smaller buffer gets the text cut.
const int OBJECT_INFO_TEXT_SIZE = 2048;
// Bytes of an object name with its terminator.
const int OBJECT_NAME_SIZE = 128;

// Copies s over the current object's name: at most 127 characters and the
// terminator (a longer s is cut). Null does nothing.
void ModifySelectedWOName(const char *s);
// Sets the current object's environment-mapping flag and its changed mark.
void ModifySelectedWOEnv(bool on);
// Sets the current object's volume kind (no changed mark).
void ModifySelectedWOAttributes(int kind);

// The information text of the current object into text (textSize bytes)
// and its name into name (nameSize bytes): lines separated by CR LF with
// its position, rotation, world box extents, index and name, key, face and
// vertex counts, references and lights, radius, volume name, shadow
// casting and scene layer (the fields differ for world and added objects).
// Without a current object text is "" and name "(null)". A volume name for
// flags bits 0-1 equal to 3, and a scene layer outside 0 to 3, print "?".
void SetTextForSelectedWorldObject(char *text, int textSize, char *name, int nameSize);
