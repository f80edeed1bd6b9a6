// Key definitions: the printable notation of the byte sequences a converter's keys send.
//   ^M, ^[ ...     control characters (^^ is a caret)
//   <1B 5B 43>     hexadecimal bytes        << is a less-than sign
//   (27 91 67)     decimal bytes            (( is an opening parenthesis
// anything else stands for itself.
#pragma once
#include <string>
#include <string_view>
#include "core/settings.h"

namespace tavro {

// Reads a definition.  lineNumber (0 for the command line) only chooses the wording of
// the error; keyword names the setting when the bytes would not fit a KeySequence.
// Ends the run through FatalError on a broken definition.
KeySequence ParseKeySequence(std::string_view text, int lineNumber, std::string_view keyword);

// The definition of a key in the notation above, which ParseKeySequence reads back
// to the same bytes: control characters in caret form, the three group openers
// doubled, other bytes outside printable ASCII (and a blank at the end, which a
// reader would not see) as hexadecimal groups.
std::string KeySequenceText(const KeySequence& key);

}  // namespace tavro
