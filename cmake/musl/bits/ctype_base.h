// The character classes of the C++ headers for a C library without glibc's
// classification table (found before the glibc-configured header of the
// same name). The module classifies no characters through <locale>; the
// values only have to be distinct bits.
#pragma once

namespace std _GLIBCXX_VISIBILITY(default) {
_GLIBCXX_BEGIN_NAMESPACE_VERSION

struct ctype_base {
  typedef const int* __to_type;
  typedef unsigned short mask;
  static const mask upper = 1 << 0;
  static const mask lower = 1 << 1;
  static const mask alpha = 1 << 2;
  static const mask digit = 1 << 3;
  static const mask xdigit = 1 << 4;
  static const mask space = 1 << 5;
  static const mask print = 1 << 6;
  static const mask cntrl = 1 << 7;
  static const mask punct = 1 << 8;
  static const mask blank = 1 << 9;
  static const mask alnum = alpha | digit;
  static const mask graph = alpha | digit | punct;
};

_GLIBCXX_END_NAMESPACE_VERSION
}  // namespace std
