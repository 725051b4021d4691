#include "platform/system/ThreadLocale.h"

#include <locale.h>

namespace platform {

Utf8ThreadLocale::Utf8ThreadLocale() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return;  // no UTF-8 locale on this host: the thread keeps its own
  locale_ = utf8;
  previous_ = uselocale(utf8);
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
  if (!locale_) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(locale_));
}

}  // namespace platform
