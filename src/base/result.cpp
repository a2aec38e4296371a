/*
 * Fills a refusal's format with its fields, one per conversion, in order.
 */
#include "base/result.h"

namespace dunecast {

Error RefusalOf(const RefusalKind& kind, std::vector<std::string> fields) {
  Error error({}, &kind, std::move(fields));
  size_t next = 0;
  for (const char* c = kind.format; *c != '\0'; ++c) {
    // A final lone % is copied; once the fields run out, a conversion writes nothing.
    if (*c != '%' || c[1] == '\0') {
      error.message += *c;
    } else if (*++c == '%') {
      error.message += '%';
    } else if (next < error.fields.size()) {
      error.message += error.fields[next++];
    }
  }
  return error;
}

}  // namespace dunecast
