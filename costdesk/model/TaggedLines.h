// Prototype paragraphs and the tagged source-line parser of the costbook compiler.
#pragma once

#include <string>

class CParagraph;
class CParagraphList;

// One paragraph of each type that has a class, in code order. 1, or 0 when creation failed
// (the prototypes made so far stay).
int CreateParagraphPrototypes();
void DestroyParagraphPrototypes();
const CParagraphList* GetParagraphPrototypes();

// The prototype whose type the tag names: H* headings, TNOEDIT* read-only text, other T* text,
// P* page markers, else the first type whose tag begins the tag (ASCII case ignored).
CParagraph* FindTaggedLinePrototype(const std::string& tag);
// The prototype that now holds the parsed record, or null with the reason in error:
// "Tag longer than allowed( 1280 )\n", "Failed to Determine Line Type\n" or "Failed to Parse\n".
// The caller copies the prototype before the next call.
CParagraph* ParseTaggedLine(const std::string& tag, const std::string& data, int flag, std::string* error);
