// Text conversions of the information and licence windows.
#include "htmlview/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/strings.h"

namespace vx {
namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string ToHtml(const std::string& text) {
  std::vector<char> buffer(HtmlSize(text.size()));
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer[text.size()] = 0;
  PlainTextToHtml(buffer.data(), buffer.size());
  return buffer.data();
}

std::string ToPlain(const std::string& text) {
  char* plain = HtmlToPlainText(text.c_str());
  std::string result = plain ? plain : "(null)";
  MemFree(plain);
  return result;
}

TEST(LooksLikeHtml, EndTagWithinNineteenBytes) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"plain </b> text", true},
      {"<b>bold</b>", true},
      {"<b>only start tags<br>", false},
      {"no tags at all", false},
      {"</>", true},                         // '>' at offset 2, the nearest place
      {"</a>", true},                        // '>' at offset 3
      {"</abcdefghijklmnopq>", true},        // '>' at offset 19
      {"</abcdefghijklmnopqr>", false},      // '>' at offset 20
      {"</", false},
      {"a < / b >", false},                  // '<' not directly followed by '/'
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.text), c.html) << c.text;
}

TEST(PlainTextToHtml, SpacesAndLineBreaks) {
  struct Case {
    const char* text;
    const char* html;  // after the style prefix
  } cases[] = {
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {" x", " x"},                                  // a first space stays
      {"one\r\ntwo", "one\r\ntwo"},                  // a single break is copied
      {"one\r\n\r\ntwo", "one<br>two"},              // two breaks: one <br>
      {"one\r\n\r\n\r\ntwo", "one<br><br>two"},      // three breaks: two <br>
      {"x\r\n\r\n", "x<br>"},
      {"<b> & </b>", "<b> & </b>"},                  // nothing is escaped
  };
  for (const Case& c : cases) EXPECT_EQ(ToHtml(c.text), kStyle + c.html) << c.text;
}

TEST(PlainTextToHtml, WorstCaseFitsTheDocumentedSize) {
  std::string spaces(1000, ' ');
  std::string html = ToHtml(spaces);
  EXPECT_EQ(html.size(), kStyle.size() + 1 + 999 * 6);
}

TEST(BuildHtmlDocument, CharsetDeclarationAndUtf8) {
  // The text comes in the system's ANSI code page; the document is UTF-8.
  const wchar wide[] = u"<p>caf\u00e9</p>";
  char ansi[64];
  ASSERT_TRUE(WideToAnsi(wide, ansi, sizeof(ansi)));
  char* doc = BuildHtmlDocument(ansi, true);
  ASSERT_NE(doc, nullptr);
  std::string s = doc;
  MemFree(doc);
  EXPECT_EQ(s, "\xEF\xBB\xBF<html><head><meta http-equiv=\"content-type\" "
               "content=\"text/html; charset=utf-8\"></head><p>caf\xc3\xa9</p></html>");
}

TEST(BuildHtmlDocument, OwnHtmlTagIsNotRepeated) {
  char* doc = BuildHtmlDocument("  <HTML><body>x</body></HTML>", false);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(doc, "<html><body>x</body></HTML>");
  MemFree(doc);
}

TEST(BuildHtmlDocument, PlainTextGetsTheStyleBeforeTheDocument) {
  char* doc = BuildHtmlDocument("a  b", false);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(std::string(doc), kStyle + "<html>a &nbsp;b</html>");
  MemFree(doc);
  doc = BuildHtmlDocument("a", true);
  ASSERT_NE(doc, nullptr);
  std::string s = doc;
  MemFree(doc);
  EXPECT_EQ(s.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(s.substr(3, kStyle.size()), kStyle);
  EXPECT_NE(s.find("charset=utf-8\"></head>a</html>"), std::string::npos);
}

TEST(HtmlToPlainText, Cases) {
  struct Case {
    const char* html;
    const char* plain;
  } cases[] = {
      {"x</p>y&amp;z&lt;&#65;&euro;", "x\r\n\r\ny&z<A"},
      {"<style>p{color:red}</style>text</b>", "text"},
      {"a<BR>b</b>", "a\r\nb"},
      {"a<br><br><br><br>b</b>", "a\r\n\r\nb"},  // at most one empty line
      {"a\r\nb</b>", "a b"},               // line breaks become spaces in HTML
      {"a   b</b>", "a b"},                // runs of spaces collapse
      {"a \r\n b</b>", "a b"},
      {" lead</b>", "lead"},                // no line starts with a blank
      {"<p>One</p>\r\n<p> Two</p>\r\n", "One\r\n\r\nTwo"},
      {"Take:<ul><li>this</li>\r\n <li>that</LI></ul>done", "Take:\r\n- this\r\n- that\r\n\r\ndone"},
      {"<ul><li>Press <b>Install</b>.</li><br><br><lI>Then</lI></ul>", "- Press Install.\r\n\r\n- Then"},
      {"<pre>kept</pre><list>", "kept"},      // only whole tag names count
      {"a &nothing here</b>", "a &nothing here"},  // no ';' within 20 bytes
      {"plain  text\r\nline", "plain text\r\nline"},  // plain: breaks kept, spaces collapse
      {"plain &amp; text", "plain &amp; text"},        // plain: entities stay
      {"unclosed <tag", "unclosed "},
      {"<style>never closed</b>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.html), c.plain) << c.html;
}

}  // namespace
}  // namespace vx
