// The field routines of costbook source lines and of heading texts.
#pragma once

#include "costdesk/model/TextHelpers.h"

#include <string>
#include <string_view>
#include <vector>

// Longest field a costbook source line may hold; a longer one refuses the line.
constexpr size_t kMaxSourceFieldLength = 127;

// The leading field of a source line: from its start (leading blanks and tabs kept) to the first
// tab after the first character that is not a blank or a tab, with the whole run of tabs after
// it; four tabs followed by a letter, a digit or "-" are a field of their own; the whole line
// when no such tab follows; empty for a line of blanks and tabs only.
std::string CopyLeadingSourceField(std::string_view line);

// Splits a source line: fields[0] is the leading field, then at most six runs of characters other
// than white space. Answers 1 plus the number of further fields, or 0 when the leading field is
// empty, when only white space follows it, or when a field the line uses is longer than
// kMaxSourceFieldLength.
int SplitTabbedFields(std::string_view data, std::vector<std::string>& fields);

// A craft field: the craft code is its first two characters; with "@" third, the hours follow.
// Answers 0 for a field longer than two characters without "@", else 1.
int ParseUnitPriceCell(std::string_view field, std::string& craft, double& hours);

// The craft field of the cost dialogs: as ParseUnitPriceCell, the amount after "@" being a rate.
bool ParseCraftCodeRate(std::string_view text, std::string& craft, double& amount);

// True when the text, trimmed, is neither empty nor "--" nor "-".
bool IsCostTextPresent(std::string_view text);


// Indentation of a text: the count of its leading tabs and '\t', else the count of its leading
// blanks (possibly 0) and ' '.
void NoteIndentation(const std::string& text, int& count, char& character);
