#pragma once
// A kit page: the HTML that cmark-gfm made of the page's Markdown, put into
// the page template, with an anchor on every heading and, when asked, a list
// of contents.
//
// The template holds three placeholders: {{title}} (the page title, escaped),
// {{contents}} (the list of the level-2 headings, or nothing) and {{body}}.
// Heading anchors are named as AssembleMarkdown names them (AnchorNamer over
// the heading's text without tags and character references), so the links it
// wrote lead to them.

#include <string>
#include <string_view>

namespace vp::kitpage {

// Text with &, <, > and " as character references.
std::string EscapeHtml(std::string_view text);

// body_html with id="..." on each <h1> .. <h6> that stands on a line of its
// own, as cmark-gfm writes them.
std::string AnchorHeadings(const std::string& body_html, std::string* contents = nullptr);

std::string WrapPage(std::string_view page_template, const std::string& title, const std::string& body_html,
                     bool with_contents);

}  // namespace vp::kitpage
