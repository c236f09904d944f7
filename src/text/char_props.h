#pragma once
// Properties of single code points from the Unicode character database (ICU), for code that
// splits or classifies text character by character.

namespace quorrel {

// Whether the code point has the Unicode Uppercase property ("A", "É", "Ω"; not "a" or "1").
bool is_unicode_uppercase(char32_t code_point);

}  // namespace quorrel
