/*
 * Builds an error value from an errno code, copying strerror's text at once.
 */
#include "io/Error.h"

#include <cstring>

SError SystemError(const std::string& what, int code) { return SError{code, what + ": " + std::strerror(code)}; }
