/*
 * Joins Markdown documents, or single sections of them, into one page whose headings and links fit
 * together. Each part is split into lines and classified, so that later steps can tell headings
 * and fenced code from plain text. Assembly then makes two passes: the first shifts heading levels
 * and names the anchors, the second writes the text and redirects links to .md files. Two passes
 * are needed because a link may point to a part that comes later on the page.
 */
#include "markdown_assembly.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "vp/platform/text.h"

namespace vp::kitpage {
namespace {

// The highest heading of each part lands on this level, the one the page's list of contents is
// made from.
constexpr int kPartTopLevel = 2;
constexpr int kMaxHeadingLevel = 6;

struct Line {
  std::string text;
  int heading_level = 0;  // 0: not a heading
  std::string heading_text;
  bool code = false;  // inside a fenced code block, fences included
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// The fence a line opens or closes ("```", "~~~~"), or empty.
std::string FenceOf(const std::string& line) {
  // Up to three leading spaces are allowed; with a fourth, the character tested next is a space
  // and the line is no fence.
  std::size_t start = 0;
  while (start < line.size() && start < 3 && line[start] == ' ') ++start;
  if (start >= line.size() || (line[start] != '`' && line[start] != '~')) return {};
  std::size_t end = start;
  while (end < line.size() && line[end] == line[start]) ++end;
  return end - start >= 3 ? line.substr(start, end - start) : std::string();
}

// Marks the headings of a document, leaving fenced code alone.
std::vector<Line> Classify(const std::string& text) {
  std::vector<Line> lines;
  std::string open_fence;
  for (std::string& raw : SplitLines(text)) {
    Line line;
    line.text = std::move(raw);
    const std::string fence = FenceOf(line.text);
    if (!open_fence.empty()) {
      line.code = true;
      // A fence closes on the same character, at least as long as the opening one, with no other
      // text: inside "````", neither "```" nor "````cpp" ends the block.
      if (!fence.empty() && fence[0] == open_fence[0] && fence.size() >= open_fence.size() &&
          line.text.find_first_not_of(" `~") == std::string::npos) {
        open_fence.clear();
      }
    } else if (!fence.empty()) {
      open_fence = fence;
      line.code = true;
    } else {
      std::size_t level = 0;
      while (level < line.text.size() && line.text[level] == '#') ++level;
      // "#tag" and a run of seven # stay plain text; a bare "##" counts as a heading with empty
      // text.
      if (level >= 1 && level <= kMaxHeadingLevel && (level == line.text.size() || line.text[level] == ' ')) {
        std::string heading = line.text.substr(level);
        heading.erase(0, heading.find_first_not_of(' '));
        while (!heading.empty() && (heading.back() == '#' || heading.back() == ' ')) heading.pop_back();
        line.heading_level = static_cast<int>(level);
        line.heading_text = heading;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The lines of the part: the whole document or one section.
std::vector<Line> Select(const MarkdownPart& part) {
  std::vector<Line> lines = Classify(part.text);
  if (!part.section) return lines;
  const auto start = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
    return line.heading_level > 0 && line.heading_text == *part.section;
  });
  if (start == lines.end()) throw std::invalid_argument(part.name + ": no section \"" + *part.section + "\"");
  // Deeper headings belong to the section: one at level 2 runs until the next level 1 or 2, or the
  // end of the document.
  const auto end = std::find_if(start + 1, lines.end(), [&](const Line& line) {
    return line.heading_level > 0 && line.heading_level <= start->heading_level;
  });
  return std::vector<Line>(start, end);
}

std::string FileNameOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

}  // namespace

std::string HeadingSlug(std::string_view heading_text) {
  std::string slug;
  for (const char c : heading_text) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned value keeps std::isalnum defined for bytes of UTF-8 text, which are dropped.
    // "Set-up & Use" gives "set-up--use".
    if (byte < 0x80 && std::isalnum(byte)) {
      slug += vp::LowerAsciiChar(c);
    } else if (c == ' ' || c == '-') {
      slug += '-';
    }
  }
  return slug;
}

std::string AnchorNamer::Next(std::string_view heading_text) {
  const std::string slug = HeadingSlug(heading_text);
  for (auto& [used, count] : used_) {
    // The first "Setup" gets "setup", the next "setup-1", then "setup-2", so the names depend on
    // the order of calls.
    if (used == slug) return slug + "-" + std::to_string(++count);
  }
  used_.emplace_back(slug, 0);
  return slug;
}

std::string AssembleMarkdown(const std::vector<MarkdownPart>& parts, const std::string& other_documents) {
  // First the headings as they will stand on the page, for the anchors of the
  // documents that are included whole.
  std::vector<std::vector<Line>> selected;
  std::vector<std::pair<std::string, std::string>> anchors;  // file name -> anchor
  AnchorNamer namer;
  for (const MarkdownPart& part : parts) {
    std::vector<Line> lines = Select(part);
    // Starts above any real level; a part without headings leaves it there and the loop below
    // skips its lines.
    int top = kMaxHeadingLevel + 1;
    for (const Line& line : lines) {
      if (line.heading_level > 0) top = std::min(top, line.heading_level);
    }
    bool first = true;
    for (Line& line : lines) {
      if (line.heading_level == 0) continue;
      // With top 1, levels 1 and 3 become 2 and 4; with top 3, level 3 becomes 2. Levels that
      // would pass 6 stay at 6.
      line.heading_level = std::clamp(line.heading_level - top + kPartTopLevel, 1, kMaxHeadingLevel);
      // Called for every heading in page order, even where the anchor is not kept, because
      // repeated headings are numbered by it.
      const std::string anchor = namer.Next(line.heading_text);
      // A part cut down to one section does not stand for its document, so links to that document
      // are not led to it.
      if (first && !part.section) anchors.emplace_back(part.name, anchor);
      first = false;
    }
    selected.push_back(std::move(lines));
  }

  std::string page;
  for (const std::vector<Line>& lines : selected) {
    if (!page.empty()) page += '\n';
    for (const Line& line : lines) {
      if (line.heading_level > 0) {
        page += std::string(static_cast<std::size_t>(line.heading_level), '#') + ' ' + line.heading_text + '\n';
        continue;
      }
      if (line.code) {
        page += line.text + '\n';
        continue;
      }
      std::string text = line.text;
      for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const std::size_t start = at + 2;
        const std::size_t end = text.find(')', start);
        // A link whose closing parenthesis is not on this line is left as it stands.
        if (end == std::string::npos) break;
        const std::string target = text.substr(start, end - start);
        const std::string file = target.substr(0, target.find('#'));
        // The colon test leaves out web addresses; a bare "#anchor" target has an empty file part
        // and is skipped too.
        if (file.size() < 3 || file.compare(file.size() - 3, 3, ".md") != 0 ||
            file.find_first_of(" \t():") != std::string::npos) {
          continue;
        }
        const auto anchor = std::find_if(anchors.begin(), anchors.end(),
                                         [&](const auto& entry) { return entry.first == FileNameOf(file); });
        const std::string replacement = anchor != anchors.end() ? "#" + anchor->second : other_documents;
        if (replacement.empty()) continue;
        text.replace(start, end - start, replacement);
        // The loop adds 2 again, so the search resumes right behind the replacement and does not
        // scan the inserted text.
        at = start + replacement.size() - 2;
      }
      page += text + '\n';
    }
  }
  return page;
}

}  // namespace vp::kitpage
