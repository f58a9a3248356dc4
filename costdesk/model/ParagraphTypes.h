// The paragraph type table: one read-only row per type code 0-43.
#pragma once

struct CRuntimeClass;
class CParagraph;

constexpr int PARAGRAPH_TYPE_COUNT = 44;

bool ParagraphTypeIsCost(int code);
bool ParagraphTypeIsMultiPrice(int code);
bool ParagraphTypeHasHours(int code);
bool ParagraphTypeHasUnit(int code);
int ParagraphTypeColumnCount(int code);
int ParagraphTypeFormatClass(int code);
bool ParagraphTypeKeepTogether(int code);
bool ParagraphTypeIsGenerated(int code);
bool ParagraphTypeIsEditable(int code);
bool ParagraphTypeWordWraps(int code);
bool ParagraphTypeHasCosts(int code);
bool ParagraphTypeHasDisplayText(int code);
// Long name, or null.
const char* ParagraphTypeName(int code);
// The tag, never null.
const char* ParagraphTypeTag(int code);
// Name of the runtime class that implements the type, or null for the reserved kinds.
const char* ParagraphTypeClassName(int code);
int ParagraphTypeFirstVersion(int code);
int GetParagraphTypeCount();

// Calls callback(code, context) for every row in code order; stops and returns 0 at the first
// call that returns 0; returns 1 when every call returned non-zero, 0 for a null callback.
int ForEachParagraphType(int (*callback)(int code, void* context), void* context);

// The code of the first row whose tag begins the text (ASCII case ignored), or -1.
int ParagraphTypeFromTag(const char* text);
