#include "text/ErrorText.h"

std::string WithFullStop(std::string_view Text) {
    std::string shown(Text);
    // Bytes compare unsigned: every byte of a multi-byte character lies above ".".
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.')
        shown += '.';
    return shown;
}
