// The kit pages' Markdown assembly, heading anchors and interface tables.

#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "html_page.h"
#include "interface_tables.h"
#include "markdown_assembly.h"

namespace vp::kitpage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Pins down kit-page generation with exact strings: documents are assembled into one Markdown
// page, headings receive anchors, a template is filled, and component interfaces become Markdown
// table rows. Most tests loop over a local array, and several name the current case with
// SCOPED_TRACE; the EXPECT macros let later cases run after a failure. The parts meet in the
// anchors: a link written by AssembleMarkdown works only if HeadingSlug and AnchorHeadings derive
// the same id, so one test feeds both the same headings. The tests share no state and need no
// order.
struct AssemblyCase {
  const char* name;
  std::vector<MarkdownPart> parts;
  // Compared byte for byte, so the blank line between two parts and the LF line ends count as part
  // of the result.
  std::string expected;
};

TEST(AssembleMarkdownTest, ShiftsHeadingsKeepsCodeAndLinksIncludedDocuments) {
  // The shift is worked out per part and can go either way: "# A" moves down one level, while "###
  // B" moves up one and takes "#### B.1" with it to level 3. In the fence case a ``` line inside a
  // ~~~~ block must not close it, or the hash line after it would be shifted.
  const AssemblyCase cases[] = {
      {"top heading of each part becomes level 2",
       {{"a.md", "# A\ntext\n## A.1\n", std::nullopt}, {"b.md", "### B\n#### B.1\n", std::nullopt}},
       "## A\ntext\n### A.1\n\n## B\n### B.1\n"},
      {"fenced code and indented code keep their hash lines",
       {{"a.md", "# A\n```c++\n#include <x>\n# not a heading\n```\n    # indented\n~~~~\n```\n# still code\n~~~~\n",
         std::nullopt}},
       "## A\n```c++\n#include <x>\n# not a heading\n```\n    # indented\n~~~~\n```\n# still code\n~~~~\n"},
      {"hash without space, closing hashes, CRLF",
       {{"a.md", "# A ##\r\n#hashtag\r\n", std::nullopt}}, "## A\n#hashtag\n"},
      {"one section up to the next heading of its level",
       {{"c.md", "# C\n## Setup\nx\n### Detail\ny\n## Methods\nz\n### More\nw\n## After\nv\n", std::string("Methods")}},
       "## Methods\nz\n### More\nw\n"},
      {"links to whole documents lead to their top heading; others stay",
       {{"a.md", "# The `A` & <b> doc\nsee [b](b.md) and [b too](../docs/b.md#trust), [c](c.md), [web](http://x/b.md)\n",
         std::nullopt},
        {"b.md", "# B: the second\n", std::nullopt},
        {"c.md", "# C\n## Part\n", std::string("Part")}},
       "## The `A` & <b> doc\nsee [b](#b-the-second) and [b too](#b-the-second), [c](c.md), [web](http://x/b.md)\n"
       "\n## B: the second\n\n## Part\n"},
      {"links inside code stay",
       {{"a.md", "# A\n```\n[b](b.md)\n```\n", std::nullopt}, {"b.md", "# B\n", std::nullopt}},
       "## A\n```\n[b](b.md)\n```\n\n## B\n"},
      {"a repeated title gets the next free anchor",
       {{"a.md", "# Methods\n", std::nullopt}, {"b.md", "# Methods\n", std::nullopt},
        {"c.md", "# C\n[m](b.md)\n", std::nullopt}},
       "## Methods\n\n## Methods\n\n## C\n[m](#methods-1)\n"},
  };
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No other_documents is passed here, so a link to c.md, of which only a section is included,
    // keeps its target. In the last case the first "Methods" takes the anchor "methods", so the
    // link to b.md must lead to "methods-1".
    EXPECT_EQ(AssembleMarkdown(c.parts), c.expected);
  }
}

TEST(AssembleMarkdownTest, LinksToDocumentsNotOnThePageLeadToThePageOfAll) {
  const std::vector<MarkdownPart> parts{
      {"a.md", "# A\n[b](b.md), [c](../c.md#x), [a](a.md), [web](http://x/b.md), [b](b.md)\n", std::nullopt}};
  // The fragment of "../c.md#x" is dropped along with the path, since the replacement is the bare
  // other_documents value. A page's link to its own document still becomes an anchor, and a web
  // address ending in b.md is not mistaken for a document.
  EXPECT_EQ(AssembleMarkdown(parts, "../Help%20Documentation/help.htm"),
            "## A\n[b](../Help%20Documentation/help.htm), [c](../Help%20Documentation/help.htm), [a](#a), "
            "[web](http://x/b.md), [b](../Help%20Documentation/help.htm)\n");
}

TEST(AssembleMarkdownTest, MissingSectionIsAnError) {
  EXPECT_THROW(AssembleMarkdown({{"a.md", "# A\n## B\n", std::string("Methods")}}), std::invalid_argument);
  // The only line reading "## Methods" lies inside a fence, so it must not satisfy the section
  // search either.
  EXPECT_THROW(AssembleMarkdown({{"a.md", "```\n## Methods\n```\n", std::string("Methods")}}), std::invalid_argument);
}

TEST(HeadingAnchorsTest, HtmlHeadingsGetTheAnchorsTheMarkdownLinksUse) {
  // The same headings as Markdown text and as cmark-gfm writes them.
  struct Case {
    const char* markdown;
    const char* html;
    const char* anchor;
  };
  // Dropped characters leave their neighbouring spaces behind: in "vp::recorder — a recorder" the
  // dash vanishes and the two spaces around it give "--". In "setup [--check]" the space and the
  // two hyphens give "---".
  const Case cases[] = {
      {"Named mutexes and the lock program", "Named mutexes and the lock program", "named-mutexes-and-the-lock-program"},
      {"vp::recorder — a recorder", "vp::recorder — a recorder", "vprecorder--a-recorder"},
      {"`<prefix>/bin` & friends", "<code>&lt;prefix&gt;/bin</code> &amp; friends", "prefixbin--friends"},
      {"vox setup [--check]", "vox setup [--check]", "vox-setup---check"},
      {"Events of __VoxEngine", "Events of __VoxEngine", "events-of-voxengine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(HeadingSlug(c.markdown), c.anchor);
    // Tags and entities must be resolved before the slug is made, or "&lt;" would leave "lt" in
    // the anchor. The heading's inner HTML itself must come through unchanged.
    EXPECT_EQ(AnchorHeadings(std::string("<h3>") + c.html + "</h3>\n"),
              std::string("<h3 id=\"") + c.anchor + "\">" + c.html + "</h3>\n");
  }
}

TEST(WrapPageTest, FillsTheTemplateWithTitleContentsAndBody) {
  // The repeated "First" tests anchor numbering, and the literal {{title}} tests that inserted
  // body text is not searched for placeholders again.
  const std::string body = "<h2>First</h2>\n<p>x {{title}}</p>\n<h3>Inner</h3>\n<h2><code>Second</code></h2>\n<h2>First</h2>\n";
  const std::string page =
      WrapPage("<title>{{title}}</title><h1>{{title}}</h1>{{contents}}<main>{{body}}</main>", "A & <B>", body, true);
  EXPECT_THAT(page, HasSubstr("<title>A &amp; &lt;B&gt;</title><h1>A &amp; &lt;B&gt;</h1>"));
  EXPECT_THAT(page, HasSubstr("<li><a href=\"#first\">First</a></li>\n"
                              "<li><a href=\"#second\"><code>Second</code></a></li>\n"
                              "<li><a href=\"#first-1\">First</a></li>\n"));
  EXPECT_THAT(page, HasSubstr("<h3 id=\"inner\">Inner</h3>"));
  EXPECT_THAT(page, HasSubstr("<p>x {{title}}</p>")) << "placeholders inside the body stay text";
  // The leading '#' makes this match a link to the heading, not its id attribute: level-3 headings
  // get an anchor but no contents entry.
  EXPECT_THAT(page, Not(HasSubstr("#inner\"")));

  const std::string without = WrapPage("{{contents}}|{{body}}", "T", body, false);
  // The template begins with {{contents}}, so a leading '|' proves that nothing was put in its
  // place.
  EXPECT_EQ(without.substr(0, 1), "|");
}

TEST(InterfaceTablesTest, ListEveryMemberWithDispIdParametersAndResult) {
  const std::string voxengine = ComponentTables(VoxEngineIdentity());
  for (const char* row : {
           "| ProgID | `Voxbridge.VoxEngine` |",
           "| class id | `{A62D58F0-3320-11D9-A8E3-00055D424121}` |",
           "| `Sleepx` | 0x6003000F | `millisecs` (long) | Boolean |",
           "| `passwordret` | 0x60030010 | `username` (string) | string |",
           "| `StartRecordX` | 0x60030013 | none | Boolean |",
           "| `CheckVoice` | 0x6003001B | `username` (string), `pathoffile` (string) | double |",
           "| `RemoveUser` | 0x6003001D | `username` (string) | Boolean |",
           "| `ProgressofEvaluation` | 1 | `percentdone` (long) |",
           "| `ProgressofTraining` | 2 | `percentdone` (long) |",
       }) {
    // Rows are matched as substrings, so their order and any further rows are left open.
    EXPECT_THAT(voxengine, HasSubstr(row));
  }
  const std::string engine = ComponentTables(EngineIdentity());
  for (const char* row : {
           "| ProgID | `VOCAPROOF.VocaproofCtrl.1` |",
           "| `AddTrain` | 2 | `user_id` (string), `wave_file` (string) | long |",
           "| `DoEval` | 3 | `user_id` (string), `wave_file` (string) | double |",
           "| `LoadConfig` | 8 | `filename` (string) | long |",
           "| `ProgressEval` | 2 | `value` (long) |",
       }) {
    EXPECT_THAT(engine, HasSubstr(row));
  }
}

TEST(InterfaceTablesTest, DispIdsAboveSixteenBitsAreHex) {
  EXPECT_EQ(FormatDispId(1), "1");
  EXPECT_EQ(FormatDispId(0xFFFF), "65535");
  EXPECT_EQ(FormatDispId(0x6003000F), "0x6003000F");
  // A negative id is shown as its unsigned 32-bit pattern, which puts -1 above the 16-bit limit
  // and therefore in hex.
  EXPECT_EQ(FormatDispId(-1), "0xFFFFFFFF");
}

}  // namespace
}  // namespace vp::kitpage
