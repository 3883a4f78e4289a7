/*
 * Answers true to every caller; the name is ignored.
 */
#include "single_instance.h"

bool AcquireSingleInstance(const std::string&) {
    return true;
}
