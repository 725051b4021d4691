// UTF-8 character handling for the calling thread while a scope lasts. Libraries that turn names
// into the C library's multibyte form (libarchive turns the UTF-16 names of a 7z archive into
// the current locale's text) fail on every non-ASCII name in the "C" locale a program starts
// with; inside this scope they see UTF-8. Other threads keep their locale.
#pragma once

namespace platform {

class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale();
  ~Utf8ThreadLocale();
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  void* locale_ = nullptr;    // the UTF-8 locale made for this scope
  void* previous_ = nullptr;  // the thread's locale before it
};

}  // namespace platform
