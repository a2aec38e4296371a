#pragma once
// printf-style formatting into strings of any length, checked by the compiler.

#include <cstdarg>
#include <string>

namespace dunecast {

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
std::string FormatV(const char* format, std::va_list args);

}  // namespace dunecast
