/*
 * Turns rendered body HTML into a finished page. WrapPage has AnchorHeadings walk the body line by
 * line, giving each heading an id and collecting those of level 2 into a list, and then fills the
 * template with the title, the list and the body. The ids come from a single AnchorNamer fed in
 * page order, so repeated headings get the same numbered suffixes as in AssembleMarkdown.
 */
#include "html_page.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "markdown_assembly.h"

namespace vp::kitpage {
namespace {

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again and the loop ends. placeholder must not be empty.
std::string ReplaceAll(std::string text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// The heading's text: tags ("<code>") and character references ("&amp;") removed.
std::string PlainText(const std::string& inner_html) {
  std::string text;
  for (std::size_t i = 0; i < inner_html.size();) {
    const char c = inner_html[i];
    std::size_t close = c == '<' ? inner_html.find('>', i) : c == '&' ? inner_html.find(';', i) : std::string::npos;
    // An ampersand starts a reference only if letters, digits and '#' alone stand before the next
    // ';', else it stays as text. "A &amp; B" becomes "A  B" with two spaces, whose slug "a--b"
    // equals that of the Markdown heading "A & B".
    if (c == '&' && close != std::string::npos &&
        !std::all_of(inner_html.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     inner_html.begin() + static_cast<std::ptrdiff_t>(close),
                     [](char r) { return std::isalnum(static_cast<unsigned char>(r)) || r == '#'; })) {
      close = std::string::npos;
    }
    if (close != std::string::npos) {
      i = close + 1;
    } else {
      text += c;
      ++i;
    }
  }
  return text;
}

// The level of a line "<hN>...</hN>" and its inner HTML, or level 0.
int HeadingLevel(const std::string& line, std::string& inner) {
  // Nine is the length of "<h1></h1>", the shortest heading, so the indexes here and the
  // subtractions below stay within the line.
  if (line.size() < 9 || line[0] != '<' || line[1] != 'h' || line[2] < '1' || line[2] > '6' || line[3] != '>') return 0;
  const std::string close = "</h" + std::string(1, line[2]) + ">";
  if (line.compare(line.size() - close.size(), close.size(), close) != 0) return 0;
  inner = line.substr(4, line.size() - 4 - close.size());
  return line[2] - '0';
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string AnchorHeadings(const std::string& body_html, std::string* contents) {
  AnchorNamer namer;
  std::string anchored;
  std::string list;
  std::istringstream in(body_html);
  for (std::string line; std::getline(in, line);) {
    std::string inner;
    if (const int level = HeadingLevel(line, inner); level > 0) {
      const std::string anchor = namer.Next(PlainText(inner));
      const std::string tag = "h" + std::to_string(level);
      line = "<" + tag + " id=\"" + anchor + "\">" + inner + "</" + tag + ">";
      // inner is HTML already, so it goes into the link without escaping.
      if (level == 2) list += "<li><a href=\"#" + anchor + "\">" + inner + "</a></li>\n";
    }
    anchored += line + '\n';
  }
  if (contents != nullptr) *contents = list.empty() ? std::string() : "<ul>\n" + list + "</ul>\n";
  return anchored;
}

std::string WrapPage(std::string_view page_template, const std::string& title, const std::string& body_html,
                     bool with_contents) {
  std::string contents;
  const std::string body = AnchorHeadings(body_html, &contents);
  if (!with_contents || contents.empty()) {
    contents.clear();
  } else {
    contents = "<div class=\"contents\">\n<p>Contents</p>\n" + contents + "</div>\n";
  }
  // The body goes in last, so that placeholder text inside it stays as it is.
  std::string page = ReplaceAll(std::string(page_template), "{{title}}", EscapeHtml(title));
  page = ReplaceAll(std::move(page), "{{contents}}", contents);
  return ReplaceAll(std::move(page), "{{body}}", body);
}

}  // namespace vp::kitpage
