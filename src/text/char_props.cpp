/*
 * Answers whether one code point is uppercase through ICU's Unicode character database.
 */
#include "text/char_props.h"

#include <unicode/uchar.h>

namespace quorrel {

bool is_unicode_uppercase(char32_t code_point) {
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_UPPERCASE);
}

}  // namespace quorrel
