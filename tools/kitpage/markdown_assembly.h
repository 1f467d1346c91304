#pragma once
// One Markdown page assembled from several Markdown documents.
//
// Each part is a whole document or one section of it (the section's heading
// and everything below it up to the next heading of the same or a higher
// level). The part's headings are shifted so that its top heading becomes a
// level-2 heading: the page's own title is its only level-1 heading. Links to
// a document that is included whole ("locks.md", "locks.md#trust") become
// links to that part's top heading on the page ("#named-mutexes-and-the-lock-program");
// links to other Markdown documents lead to other_documents when it is given
// (a page that holds them all), and stay as they are otherwise.
//
// Headings are ATX headings at the start of a line ("## Title"); lines inside
// fenced code blocks (``` or ~~~) are left alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vp::kitpage {

struct MarkdownPart {
  std::string name;                    // the document's file name, as other documents link to it
  std::string text;                    // the whole document
  std::optional<std::string> section;  // the text of the one heading to take, or the whole document
};

// The anchor of a heading: its text lower-cased, letters and digits kept,
// spaces and '-' as '-', everything else (punctuation, Markdown marks, bytes
// beyond ASCII) dropped.
std::string HeadingSlug(std::string_view heading_text);

// Gives every slug of a page a unique anchor, in page order: the first use of
// a slug keeps it, later ones get "-1", "-2", ...
class AnchorNamer {
 public:
  std::string Next(std::string_view heading_text);

 private:
  std::vector<std::pair<std::string, int>> used_;
};

// The page. Throws std::invalid_argument naming the part when a section is
// not found.
std::string AssembleMarkdown(const std::vector<MarkdownPart>& parts, const std::string& other_documents = {});

}  // namespace vp::kitpage
