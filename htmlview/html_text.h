// Text conversions for the information and licence windows: deciding whether
// a text is HTML, turning plain text into HTML, wrapping a text into the
// document streamed into a browser, and the plain-text rendering used where
// no browser is available (the console module, or a failed browser).
//
// Buffer sizes: a conversion that grows a text of n bytes needs at most
// 6 * n + 256 bytes (one "&nbsp;" per input byte plus the fixed markup);
// HtmlSize(n) gives that figure.
#pragma once
#include <cstddef>

namespace vx {

constexpr size_t HtmlSize(size_t textLength) { return textLength * 6 + 256; }

// True when some '<' is directly followed by '/' and a '>' lies 2 to 19
// bytes after that '<' (an end tag such as "</p>"). Start tags alone do not
// make a text HTML.
bool LooksLikeHtml(const char* text);

// Converts plain text into HTML in place: a style prefix, "<br>" for every
// blank line beyond the first of a run, "&nbsp;" for a space following a
// space. capacity is the size of the buffer (HtmlSize of the text length is
// always enough); the output is cut to fit. On allocation failure the text is
// left as it is.
void PlainTextToHtml(char* buffer, size_t capacity);

// The complete document for the browser: "<html>", an optional character-set
// declaration (then the block is re-encoded as UTF-8 with a byte order mark),
// the text, "</html>". The block comes from MemAlloc, is zero-filled, has
// HtmlSize(strlen(text)) bytes and is NUL-terminated; the caller frees it
// with MemFree. Null when memory is short.
char* BuildHtmlDocument(const char* text, bool declareCharset);

// Plain-text rendering of a text, lines ending in CR LF. Plain text keeps
// its lines; tags are dropped and "<br>" breaks a line. HTML is laid out: its
// line breaks are blanks, paragraphs and lists end lines (a paragraph with an
// empty line after it, at most one empty line in a row), a list item starts
// with "- ", no line begins with a blank, <br> breaks a line, a <style> block
// disappears, &amp; &lt; &gt; &quot; &apos; &nbsp; and &#NN; become their
// characters and other references are dropped. In both, runs of spaces
// collapse to one. Result from MemAlloc (caller frees with MemFree), or null
// when memory is short.
char* HtmlToPlainText(const char* text);

}  // namespace vx
