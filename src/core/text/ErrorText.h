#pragma once
// The text of an error as the error box shows it.
#include <string>
#include <string_view>

// Text with a full stop appended when its last character sorts after "." in character code
// order: letters, digits and non-ASCII characters get one; a text ending in ".", a blank or
// other punctuation below "." keeps its end, and so does an empty text.
std::string WithFullStop(std::string_view Text);
