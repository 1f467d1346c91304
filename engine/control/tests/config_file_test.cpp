#include "vp/control/config_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vp/control/VocaproofCtrl.h"
#include "vp/testing/control_fixtures.h"
#include "vp/platform/file_io.h"
#include "vp/testing/file_size_limit.h"

namespace {

using ::testing::ElementsAre;
using vp::testing::Describe;
using vp::testing::ListTree;
using vp::testing::ReadText;
using vp::testing::ScopedFileSizeLimit;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

constexpr const char* kPreXml =
    "<SAS><User><Id>pre</Id><TrainFile><Filename>/w/p.text</Filename><CRC>7</CRC></TrainFile></User></SAS>";
constexpr const char* kPre = "pre[/w/p.text=7]";
// kPreXml as SaveConfig writes it.
constexpr const char* kPreSaved =
    "<?xml version=\"1.0\"?>\n<SAS>\n  <User>\n    <Id>pre</Id>\n    <TrainFile>\n"
    "      <Filename>/w/p.text</Filename>\n      <CRC>7</CRC>\n    </TrainFile>\n  </User>\n</SAS>\n";

std::string Octal(mode_t mode) {
  std::ostringstream out;
  out << std::oct << mode;
  return out.str();
}

// Every entry below root, without following links, one line each: its
// relative path and kind, with the mode and contents of a regular file and
// the contents of a link. Equal snapshots mean nothing below root changed.
std::vector<std::string> Snapshot(const std::filesystem::path& root) {
  std::vector<std::string> lines;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string line = item.path().lexically_relative(root).string();
    struct stat st {};
    if (::lstat(item.path().c_str(), &st) != 0) {
      line += " vanished";
    } else if (S_ISLNK(st.st_mode)) {
      line += " -> " + std::filesystem::read_symlink(item.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      line += " file " + Octal(st.st_mode & 07777) + " " + ReadText(item.path());
    } else if (S_ISDIR(st.st_mode)) {
      line += " folder";
    } else if (S_ISFIFO(st.st_mode)) {
      line += " fifo";
    } else if (S_ISSOCK(st.st_mode)) {
      line += " socket";
    } else {
      line += " other";
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Leaves a Unix socket file at path (the socket itself is closed again).
void MakeSocketFile(const std::string& path) {
  const vp::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(fd.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

struct PipeCloser {
  void operator()(std::FILE* pipe) const { ::pclose(pipe); }
};

// What xmllint, a strict XML parser of its own, reads as the text at xpath in
// the file at path; nothing when it finds the file malformed.
std::optional<std::string> TextSeenByXmllint(const std::string& path, const std::string& xpath) {
  const std::string command = "xmllint --nonet --xpath 'string(" + xpath + ")' '" + path + "' 2>/dev/null";
  std::string output;
  int status = -1;
  {
    std::unique_ptr<std::FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    if (!pipe) return std::nullopt;
    char buffer[256];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, count);
    status = ::pclose(pipe.release());
  }
  if (status != 0 || output.empty() || output.back() != '\n') return std::nullopt;
  output.pop_back();  // xmllint ends the string with a line feed
  return output;
}

bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// Texts that XML 1.0 can carry, each of which must come back byte for byte.
struct TextCase {
  const char* name;
  std::string text;
};
const TextCase kCarriedTexts[] = {
    {"carriage return", "a\rb"},
    {"CR LF", "line\r\nnext\r\n"},
    {"lone CR at both ends", "\rx\r"},
    {"line feed", "a\nb\n"},
    {"tab", "\ta\tb\t"},
    {"leading and trailing spaces", "  padded  "},
    {"one space", " "},
    {"empty", ""},
    {"markup characters", "a&b<c>\"'"},
    {"CDATA end", "]]>"},
    {"e acute", "caf\xC3\xA9"},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"emoji (four bytes)", "\xF0\x9F\x98\x80"},
    {"DEL and U+0080", "\x7F\xC2\x80"},
    {"U+D7FF and U+E000", "\xED\x9F\xBF\xEE\x80\x80"},
    {"U+FFFD", "\xEF\xBF\xBD"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
};

// Texts that XML 1.0 cannot carry or that are not UTF-8.
const TextCase kRefusedTexts[] = {
    {"U+0001", "a\x01"},
    {"U+0008", "\x08"},
    {"vertical tab U+000B", "a\x0b"},
    {"form feed U+000C", "\x0c"},
    {"U+000E", "\x0e"},
    {"U+001F", "\x1f"},
    {"NUL", std::string("a\0b", 3)},
    {"byte FF", "\xff"},
    {"Latin-1 e acute", "/w/\xE9.text"},
    {"stray continuation byte", "a\x80"},
    {"overlong slash (two bytes)", "\xC0\xAF"},
    {"overlong slash (three bytes)", "\xE0\x80\xAF"},
    {"overlong slash (four bytes)", "\xF0\x80\x80\xAF"},
    {"truncated two-byte sequence", "caf\xC3"},
    {"truncated three-byte sequence", "\xE6\x97"},
    {"truncated before a space", "\xE6\x97 x"},
    {"surrogate U+D800", "\xED\xA0\x80"},
    {"surrogate U+DFFF", "\xED\xBF\xBF"},
    {"U+FFFE", "\xEF\xBF\xBE"},
    {"U+FFFF", "\xEF\xBF\xBF"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
};

// A registry of one user whose identifier, path and checksum are all text.
vp::UserRegistry UserWithTexts(const std::string& text) {
  vp::UserRegistry users;
  users.AppendUser({text, {text}, {text}});
  return users;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& xml) {
    const std::string path = home_.Path(name);
    WriteText(path, xml);
    return path;
  }

  // Saves a user whose identifier, path and checksum are all text; the file's
  // path, or "" when the save failed.
  std::string SaveTexts(const std::string& text) {
    pugi::xml_document doc;
    const std::string path = home_.Path("texts.xml");
    if (!vp::BuildConfigDocument(UserWithTexts(text), doc) || !vp::SaveConfigDocument(doc, path)) return "";
    return path;
  }

  ScopedTestHome home_;
  CVocaproofCtrl ctrl_;
};

TEST_F(ConfigFileTest, SavesTheRegistryInOrderAsTheDocumentedXml) {
  // Indentation, line breaks and comments outside the root are the writer's or
  // the author's own; the reader takes them all.
  const std::string input = Write("in.xml",
                                  "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n"
                                  "<!-- written by hand -->\r\n"
                                  "<Anything>\r\n"
                                  "\t<User>\n\t\t<Id>alice</Id>\n"
                                  "\t\t<TrainFile>\n  <Filename>/w/train/a1.text</Filename>\n"
                                  "  <CRC>40213</CRC>\n\t\t</TrainFile>\n"
                                  "\t\t<TrainFile><Filename>/w/train/a2.text</Filename><CRC>x9</CRC></TrainFile>\n"
                                  "\t</User>\n"
                                  "\t<User><Id>bob</Id></User>\n"
                                  "</Anything>\n<?trailing pi?>\n");
  ASSERT_EQ(ctrl_.LoadConfig(input), 1);
  const std::string output = home_.Path("out.xml");
  ASSERT_EQ(ctrl_.SaveConfig(output), 1);
  EXPECT_EQ(ReadText(output),
            "<?xml version=\"1.0\"?>\n"
            "<SAS>\n"
            "  <User>\n"
            "    <Id>alice</Id>\n"
            "    <TrainFile>\n"
            "      <Filename>/w/train/a1.text</Filename>\n"
            "      <CRC>40213</CRC>\n"
            "    </TrainFile>\n"
            "    <TrainFile>\n"
            "      <Filename>/w/train/a2.text</Filename>\n"
            "      <CRC>x9</CRC>\n"
            "    </TrainFile>\n"
            "  </User>\n"
            "  <User>\n"
            "    <Id>bob</Id>\n"
            "  </User>\n"
            "</SAS>\n");
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("in.xml", "out.xml"));
}

TEST_F(ConfigFileTest, RoundTripReproducesTheRegistryExactly) {
  vp::UserRegistry users;
  users.AppendUser({"alice", {"/w/train/a1.text", "/w/train/a2.text"}, {"40213", "7"}});
  users.AppendUser({"Alice", {"/w/train/A1.text"}, {"not digits"}});
  users.AppendUser({"only id", {}, {}});
  users.AppendUser({"alice", {"/w/train/a3.text"}, {"1"}});
  users.AppendUser({"", {"/w/train/.text"}, {""}});
  users.AppendUser({" ", {"  /w/sp ace/x.text "}, {" 12 "}});
  users.AppendUser({"<&>\"'\t]]>", {"/w/train/&amp;.text"}, {"&#65;"}});
  users.AppendUser({"J\xC3\xBCrgen \xE6\x9D\x8E", {"/w/train/\xC3\xBC.text"}, {"0"}});
  users.AppendUser({"lines\r\n\r", {"/w/\ttab.text"}, {"\n"}});

  pugi::xml_document doc;
  ASSERT_TRUE(vp::BuildConfigDocument(users, doc));
  const std::string first = home_.Path("first.xml");
  ASSERT_TRUE(vp::SaveConfigDocument(doc, first));

  ASSERT_EQ(ctrl_.LoadConfig(first), 1);
  EXPECT_EQ(ctrl_.Users().entries().size(), users.entries().size());
  EXPECT_EQ(Describe(ctrl_.Users()), Describe(users));

  // The loaded registry saves back byte for byte.
  const std::string second = home_.Path("second.xml");
  ASSERT_EQ(ctrl_.SaveConfig(second), 1);
  EXPECT_EQ(ReadText(second), ReadText(first));
}

TEST_F(ConfigFileTest, LoadingTwiceAppendsEveryUserAgainInFileOrder) {
  const std::string path = Write("users.xml", kPreXml);
  ASSERT_EQ(ctrl_.LoadConfig(path), 1);
  const std::string both = Write("both.xml",
                                 "<SAS><User><Id>b</Id></User>"
                                 "<User><Id>a</Id><TrainFile><Filename>f</Filename><CRC>1</CRC></TrainFile></User></SAS>");
  ASSERT_EQ(ctrl_.LoadConfig(both), 1);
  ASSERT_EQ(ctrl_.LoadConfig(both), 1);
  EXPECT_EQ(Describe(ctrl_.Users()), std::string(kPre) + " b[] a[f=1] b[] a[f=1]");
}

TEST_F(ConfigFileTest, EmptyRegistrySavesAnEmptyRootThatLoadsAsNothing) {
  const std::string path = home_.Path("empty.xml");
  ASSERT_EQ(ctrl_.SaveConfig(path), 1);
  EXPECT_EQ(ReadText(path), "<?xml version=\"1.0\"?>\n<SAS />\n");
  CVocaproofCtrl other;
  EXPECT_EQ(other.LoadConfig(path), 1);
  EXPECT_TRUE(other.Users().empty());
}

// Each document is loaded into a registry that already holds "pre".
TEST_F(ConfigFileTest, MalformedDocumentsAreRefusedKeepingEarlierUsers) {
  struct Case {
    const char* name;
    const char* xml;  // null: no file at all
    long expected;
    const char* users_after;  // after "pre"
  };
  const char* const kA = "<User><Id>a</Id><TrainFile><Filename>f</Filename><CRC>1</CRC></TrainFile></User>";
  const std::string a = kA;
  const std::string cases_xml[] = {
      "<SAS>" + a + "<user><Id>b</Id></user></SAS>",
      "<SAS>" + a + "<!-- note --><User><Id>b</Id></User></SAS>",
      "<SAS>" + a + "<?User x?><User><Id>b</Id></User></SAS>",
      "<SAS>" + a + "text<User><Id>b</Id></User></SAS>",
      "<SAS>" + a + "<![CDATA[ ]]><User><Id>b</Id></User></SAS>",
      "<SAS>" + a + "<User/></SAS>",
      "<SAS>" + a + "<User>\n  </User></SAS>",
      "<SAS>" + a + "<User><TrainFile><Filename>f</Filename><CRC>1</CRC></TrainFile></User></SAS>",
      "<SAS>" + a + "<User><ID>b</ID></User></SAS>",
      "<SAS>" + a + "<User><!-- c --><Id>b</Id></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><Id>c</Id></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><TrainFile><Filename>f</Filename><CRC>1</CRC><CRC>2</CRC></TrainFile></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><TrainFile><Filename>f</Filename></TrainFile></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><TrainFile>\n</TrainFile></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><TrainFile><CRC>1</CRC><Filename>f</Filename></TrainFile></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><TrainFile><Filename>f</Filename><?pi?><CRC>1</CRC></TrainFile></User></SAS>",
      "<SAS>" + a + "<User><Id>b</Id><TrainFile><Filename>f</Filename><crc>1</crc></TrainFile></User></SAS>",
  };
  const Case cases[] = {
      {"child of the root not User (case)", cases_xml[0].c_str(), 0, "a[f=1]"},
      {"comment among the root's children", cases_xml[1].c_str(), 0, "a[f=1]"},
      {"processing instruction named User", cases_xml[2].c_str(), 0, "a[f=1]"},
      {"text among the root's children", cases_xml[3].c_str(), 0, "a[f=1]"},
      {"CDATA among the root's children", cases_xml[4].c_str(), 0, "a[f=1]"},
      {"User without children", cases_xml[5].c_str(), 0, "a[f=1]"},
      {"User with whitespace only", cases_xml[6].c_str(), 0, "a[f=1]"},
      {"User not beginning with Id", cases_xml[7].c_str(), 0, "a[f=1]"},
      {"Id in the wrong case", cases_xml[8].c_str(), 0, "a[f=1]"},
      {"comment before Id", cases_xml[9].c_str(), 0, "a[f=1]"},
      {"second Id", cases_xml[10].c_str(), 0, "a[f=1]"},
      {"TrainFile with a third child", cases_xml[11].c_str(), 0, "a[f=1]"},
      {"TrainFile with one child", cases_xml[12].c_str(), 0, "a[f=1]"},
      {"TrainFile with no child", cases_xml[13].c_str(), 0, "a[f=1]"},
      {"TrainFile children swapped", cases_xml[14].c_str(), 0, "a[f=1]"},
      {"processing instruction in TrainFile", cases_xml[15].c_str(), 0, "a[f=1]"},
      {"CRC in the wrong case", cases_xml[16].c_str(), 0, "a[f=1]"},
      // Refused before any user is read.
      {"no file", nullptr, 0, ""},
      {"empty file", "", 0, ""},
      {"whitespace only", " \n", 0, ""},
      {"not well-formed", "<SAS><User><Id>a</Id></User>", 0, ""},
      {"mismatched tags", "<SAS><User><Id>a</User></Id></SAS>", 0, ""},
      {"two top-level elements", "<SAS><User><Id>a</Id></User></SAS><SAS/>", 0, ""},
      {"text before the root", "junk<SAS><User><Id>a</Id></User></SAS>", 0, ""},
      {"text after the root", "<SAS><User><Id>a</Id></User></SAS>junk", 0, ""},
      {"DOCTYPE", "<!DOCTYPE SAS><SAS><User><Id>a</Id></User></SAS>", 0, ""},
      {"internal entity", "<!DOCTYPE SAS [<!ENTITY x \"boom\">]><SAS><User><Id>&x;</Id></User></SAS>", 0, ""},
      {"external entity",
       "<!DOCTYPE SAS [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><SAS><User><Id>&x;</Id></User></SAS>", 0, ""},
      {"external DTD", "<!DOCTYPE SAS SYSTEM \"http://example.invalid/sas.dtd\"><SAS/>", 0, ""},
      // Accepted.
      {"root of another name", "<Users><User><Id>a</Id></User></Users>", 1, "a[]"},
      {"empty root", "<SAS></SAS>", 1, ""},
      {"whitespace-only root", "<SAS>\r\n\t </SAS>", 1, ""},
      {"predefined entities and character references",
       "<SAS><User><Id>&lt;a&amp;b&gt;&#233;&#x41;</Id>"
       "<TrainFile><Filename><![CDATA[/w/<x>.text]]></Filename><CRC> 0x1F </CRC></TrainFile></User></SAS>",
       1, "<a&b>\xC3\xA9" "A[/w/<x>.text= 0x1F ]"},
      {"text split by a comment inside Id", "<SAS><User><Id>a<!-- c -->b</Id></User></SAS>", 1, "ab[]"},
      {"attributes are not read", "<SAS v='2'><User n='1'><Id x='y'>a</Id></User></SAS>", 1, "a[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVocaproofCtrl ctrl;
    ASSERT_EQ(ctrl.LoadConfig(Write("pre.xml", kPreXml)), 1);
    const std::string path = home_.Path("case.xml");
    std::filesystem::remove(path);
    if (c.xml != nullptr) WriteText(path, c.xml);
    EXPECT_EQ(ctrl.LoadConfig(path), c.expected);
    const std::string expected_users = *c.users_after ? std::string(kPre) + " " + c.users_after : kPre;
    EXPECT_EQ(Describe(ctrl.Users()), expected_users);
  }
}

TEST_F(ConfigFileTest, LoadingAFolderFails) {
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  std::filesystem::create_directory(home_.Path("folder.xml"));
  EXPECT_EQ(ctrl_.LoadConfig(home_.Path("folder.xml")), 0);
  EXPECT_EQ(ctrl_.LoadConfig(""), 0);
  EXPECT_EQ(Describe(ctrl_.Users()), kPre);
}

TEST_F(ConfigFileTest, FailedSavesChangeNothing) {
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  std::filesystem::create_directory(home_.Path("folder.xml"));
  const auto before = ListTree(home_.root());
  const std::string targets[] = {
      home_.Path("missing/users.xml"),  // the folder does not exist
      home_.Path("folder.xml"),         // a folder stands at the target
      home_.Path("folder.xml/"),        // no file name
      "",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(ctrl_.SaveConfig(target), 0);
    EXPECT_EQ(ListTree(home_.root()), before);
    EXPECT_EQ(Describe(ctrl_.Users()), kPre);
  }
}

TEST_F(ConfigFileTest, SavingReplacesAnExistingFileKeepingItsPermissions) {
  const std::string path = Write("users.xml", "old contents");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  ASSERT_EQ(ctrl_.SaveConfig(path), 1);
  EXPECT_EQ(ReadText(path), kPreSaved);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("pre.xml", "users.xml"));
}

// A write that fails part-way (here: the file-size limit is hit) leaves the old
// file as it was and no temporary behind.
TEST_F(ConfigFileTest, SaveFailingPartWayLeavesTheOldFile) {
  const std::string path = Write("users.xml", "old contents");
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);

  constexpr rlim_t kFileSizeLimitBytes = 32;
  long result = -1;
  {
    const ScopedFileSizeLimit limit(kFileSizeLimitBytes);
    ASSERT_TRUE(limit.active());
    result = ctrl_.SaveConfig(path);
  }

  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("pre.xml", "users.xml"));
}

// Only a regular file we may write or a new name is written. Anything else
// standing at the target, directly or at the end of a link, is left exactly
// as it was, and so is everything around it.
TEST_F(ConfigFileTest, SavingRefusesWhatIsNotAWritableFileAndChangesNothing) {
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  const std::string read_only = Write("read-only.xml", "old contents");
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);  // refused as read-only even for root
  ASSERT_EQ(::mkfifo(home_.Path("fifo.xml").c_str(), 0600), 0);
  MakeSocketFile(home_.Path("socket.xml"));
  std::filesystem::create_directory(home_.Path("folder"));
  const std::pair<const char*, const char*> links[] = {
      {"/dev/null", "null-link.xml"},
      {"fifo.xml", "fifo-link.xml"},
      {"folder", "folder-link.xml"},
      {"read-only.xml", "read-only-link.xml"},
      {"fifo-link.xml", "chain-to-fifo.xml"},
      {"missing/new.xml", "dangling-without-folder.xml"},
      {"loop-b.xml", "loop-a.xml"},
      {"loop-a.xml", "loop-b.xml"},
  };
  for (const auto& [target, link] : links) std::filesystem::create_symlink(target, home_.Path(link));

  const std::vector<std::string> before = Snapshot(home_.root());
  for (const char* name : {"read-only.xml", "fifo.xml", "socket.xml", "folder", "null-link.xml", "fifo-link.xml",
                           "folder-link.xml", "read-only-link.xml", "chain-to-fifo.xml",
                           "dangling-without-folder.xml", "loop-a.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ctrl_.SaveConfig(home_.Path(name)), 0);
    EXPECT_EQ(Snapshot(home_.root()), before);
  }
  EXPECT_EQ(Describe(ctrl_.Users()), kPre);
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A link, a chain of links (relative and absolute) and a dangling link into an
// existing folder are written through: the file at the end of the chain gets
// the new contents in its own folder, keeps its permissions, and every link
// stays the link it was.
TEST_F(ConfigFileTest, SavingThroughLinksReplacesTheFinalTargetAndKeepsTheLinks) {
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  std::filesystem::remove(home_.Path("pre.xml"));
  std::filesystem::create_directory(home_.Path("real"));
  std::filesystem::create_directory(home_.Path("links"));
  std::filesystem::create_symlink("../real/users.xml", home_.Path("links/direct.xml"));
  std::filesystem::create_symlink("direct.xml", home_.Path("links/chain1.xml"));
  std::filesystem::create_symlink(home_.Path("links/chain1.xml"), home_.Path("links/chain2.xml"));
  std::filesystem::create_symlink("../real/new.xml", home_.Path("links/dangling.xml"));
  const std::vector<std::string> links = {
      "links folder",
      "links/chain1.xml -> direct.xml",
      "links/chain2.xml -> " + home_.Path("links/chain1.xml"),
      "links/dangling.xml -> ../real/new.xml",
      "links/direct.xml -> ../real/users.xml",
  };
  const std::string saved = std::string(" ") + kPreSaved;

  struct Case {
    const char* link;
    std::vector<std::string> real;  // what the folder "real" holds afterwards
  };
  const Case cases[] = {
      {"links/direct.xml", {"real folder", "real/users.xml file 640" + saved}},
      {"links/chain2.xml", {"real folder", "real/users.xml file 640" + saved}},
      {"links/dangling.xml",
       {"real folder", "real/new.xml file 600" + saved, "real/users.xml file 640 old contents"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::filesystem::remove(home_.Path("real/new.xml"));
    const std::string users = Write("real/users.xml", "old contents");
    ASSERT_EQ(::chmod(users.c_str(), 0640), 0);

    ASSERT_EQ(ctrl_.SaveConfig(home_.Path(c.link)), 1);

    std::vector<std::string> expected = links;
    expected.insert(expected.end(), c.real.begin(), c.real.end());
    EXPECT_EQ(Snapshot(home_.root()), expected);
  }
}

// A file above the limit is refused whatever it holds. The files are sparse:
// a small document followed by zero bytes up to the size, at which pugixml
// stops reading, so a file of exactly the limit still loads.
TEST_F(ConfigFileTest, FilesAboveTheSizeLimitAreRefused) {
  struct Case {
    std::size_t size_bytes;
    long expected;
  };
  const Case cases[] = {{vp::kMaxConfigFileBytes, 1}, {vp::kMaxConfigFileBytes + 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_bytes);
    const std::string path = Write("big.xml", "<SAS><User><Id>big</Id></User></SAS>");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size_bytes)), 0);
    CVocaproofCtrl ctrl;
    EXPECT_EQ(ctrl.LoadConfig(path), c.expected);
    EXPECT_EQ(Describe(ctrl.Users()), c.expected == 1 ? "big[]" : "");
  }
}

// A registry is saved only as a file that loading accepts: one that would be
// larger than the limit is not written, and the file already there stays.
TEST_F(ConfigFileTest, ARegistryTooLargeToLoadIsNotSaved) {
  const std::string path = home_.Path("users.xml");
  const auto save = [&path](std::size_t id_bytes) {
    CUserEntry entry;
    entry.m_strId = std::string(id_bytes, 'a');
    vp::UserRegistry users;
    users.AppendUser(entry);
    pugi::xml_document doc;
    EXPECT_TRUE(vp::BuildConfigDocument(users, doc));
    return vp::SaveConfigDocument(doc, path);
  };
  ASSERT_TRUE(save(1));
  const std::size_t overhead = std::filesystem::file_size(path) - 1;
  ASSERT_TRUE(save(vp::kMaxConfigFileBytes - overhead));
  EXPECT_EQ(std::filesystem::file_size(path), vp::kMaxConfigFileBytes);
  const std::string largest = ReadText(path);

  EXPECT_FALSE(save(vp::kMaxConfigFileBytes - overhead + 1));
  EXPECT_EQ(ReadText(path), largest);
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("users.xml")) << "no temporary left";
  EXPECT_EQ(ctrl_.LoadConfig(path), 1);
  EXPECT_EQ(ctrl_.Users()[0].m_strId.size(), vp::kMaxConfigFileBytes - overhead);
}

// The control's SaveConfig refuses a registry its own LoadConfig would
// refuse: a registry just over the limit, built in memory by loading one file
// of a little over half the limit twice (loading appends), is not saved, and
// the file already at the target stays as it was, with no temporary beside it.
TEST_F(ConfigFileTest, SaveConfigRefusesARegistryLargerThanLoadConfigReads) {
  std::string half = "<SAS>";
  const std::string user = "<User><Id>speaker</Id><TrainFile><Filename>/srv/voices/train/" +
                           std::string(200, 'x') + ".text</Filename><CRC>40213</CRC></TrainFile></User>";
  while (half.size() < vp::kMaxConfigFileBytes / 2 + 4096) half += user;
  half += "</SAS>";
  const std::string source = Write("half.xml", half);
  ASSERT_EQ(ctrl_.LoadConfig(source), 1);
  const std::string target = Write("users.xml", kPreXml);
  ASSERT_EQ(ctrl_.SaveConfig(target), 1) << "half the registry is saved";
  ASSERT_LE(std::filesystem::file_size(target), vp::kMaxConfigFileBytes);
  const std::string saved = ReadText(target);

  ASSERT_EQ(ctrl_.LoadConfig(source), 1);
  EXPECT_EQ(ctrl_.SaveConfig(target), 0);
  EXPECT_EQ(ReadText(target), saved);
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("half.xml", "users.xml")) << "no temporary left";
  CVocaproofCtrl reloaded;
  EXPECT_EQ(reloaded.LoadConfig(target), 1);
}

// A refused document says why: the parser's reason, the size, or the rule broken.
TEST_F(ConfigFileTest, RefusedDocumentsSayWhy) {
  struct Case {
    const char* xml;
    const char* reason;
  };
  const Case cases[] = {
      {"<SAS><User><Id>a</Id></SAS>", "not well-formed XML"},
      {"<SAS/><SAS/>", "one root element"},
      {"<SAS><Person/></SAS>", "child 1 of the root is not a User"},
      {"<SAS><User><Id>a</Id></User><User><Id>b</Id><TrainFile><Filename>f</Filename></TrainFile></User></SAS>",
       "child 2 of the root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const std::string path = Write("bad.xml", c.xml);
    pugi::xml_document doc;
    vp::UserRegistry users;
    std::string why;
    const bool read = vp::LoadConfigDocument(path, doc, &why) && vp::AppendUsersFromDocument(doc, users, &why);
    EXPECT_FALSE(read);
    EXPECT_THAT(why, ::testing::HasSubstr(c.reason));
  }
  std::string why;
  pugi::xml_document doc;
  EXPECT_FALSE(vp::LoadConfigDocument(home_.Path("missing.xml"), doc, &why));
  EXPECT_THAT(why, ::testing::HasSubstr("cannot read"));
}

TEST_F(ConfigFileTest, TextsXmlCanCarryComeBackExactly) {
  for (const TextCase& c : kCarriedTexts) {
    SCOPED_TRACE(c.name);
    const std::string path = SaveTexts(c.text);
    ASSERT_FALSE(path.empty());

    CVocaproofCtrl loader;
    ASSERT_EQ(loader.LoadConfig(path), 1);
    ASSERT_EQ(loader.Users().size(), 1);
    const CUserEntry& user = loader.Users()[0];
    EXPECT_EQ(user.m_strId, c.text);
    EXPECT_THAT(user.m_arrFilename, ElementsAre(c.text));
    EXPECT_THAT(user.m_arrCrc, ElementsAre(c.text));
  }
}

// A saved file is well-formed for a strict parser too, which reads the same
// texts. Needs xmllint (libxml2-utils, installed by scripts/deps.sh).
TEST_F(ConfigFileTest, SavedTextsReadTheSameInAnotherXmlParser) {
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint is not installed";
  for (const TextCase& c : kCarriedTexts) {
    SCOPED_TRACE(c.name);
    const std::string path = SaveTexts(c.text);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(TextSeenByXmllint(path, "/SAS/User/Id"), c.text);
    EXPECT_EQ(TextSeenByXmllint(path, "/SAS/User/TrainFile/Filename"), c.text);
    EXPECT_EQ(TextSeenByXmllint(path, "/SAS/User/TrainFile/CRC"), c.text);
  }
}

// A text XML cannot carry, in any of the three places, cannot be put into a
// document.
TEST(ConfigDocumentTest, TextsXmlCannotCarryAreRefused) {
  for (const TextCase& c : kRefusedTexts) {
    SCOPED_TRACE(c.name);
    const CUserEntry places[] = {
        {"a" + c.text + "z", {"/w/a.text"}, {"1"}},
        {"a", {"/w/" + c.text + ".text"}, {"1"}},
        {"a", {"/w/a.text"}, {c.text}},
    };
    for (const CUserEntry& entry : places) {
      vp::UserRegistry users;
      users.AppendUser(entry);
      pugi::xml_document doc;
      EXPECT_FALSE(vp::BuildConfigDocument(users, doc));
    }
  }
}

// Files written by hand or by earlier versions can bring such texts in: the
// reader is lenient, but SaveConfig then refuses and writes nothing rather
// than a file that strict readers reject. A carriage return comes in and goes
// out again unchanged.
TEST_F(ConfigFileTest, SaveConfigRefusesTextsXmlCannotCarryAndWritesNothing) {
  const std::string path = Write("users.xml", "old contents");
  struct Case {
    const char* name;
    const char* xml;
    long saved;
  };
  const Case cases[] = {
      {"U+0001 as written by earlier versions", "<SAS><User><Id>a&#01;b</Id></User></SAS>", 0},
      {"U+001F", "<SAS><User><Id>a</Id><TrainFile><Filename>&#x1f;</Filename><CRC>1</CRC></TrainFile></User></SAS>",
       0},
      {"byte FF", "<SAS><User><Id>a\xff</Id></User></SAS>", 0},
      {"surrogate", "<SAS><User><Id>\xED\xA0\x80</Id></User></SAS>", 0},
      {"carriage returns", "<SAS><User><Id>a&#13;&#xD;b</Id></User></SAS>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(path, "old contents");
    CVocaproofCtrl ctrl;
    ASSERT_EQ(ctrl.LoadConfig(Write("in.xml", c.xml)), 1);
    EXPECT_EQ(ctrl.SaveConfig(path), c.saved);
    if (c.saved == 0) {
      EXPECT_EQ(ReadText(path), "old contents");
    } else {
      EXPECT_EQ(ReadText(path),
                "<?xml version=\"1.0\"?>\n<SAS>\n  <User>\n    <Id>a&#13;&#13;b</Id>\n  </User>\n</SAS>\n");
      CVocaproofCtrl loader;
      ASSERT_EQ(loader.LoadConfig(path), 1);
      EXPECT_EQ(Describe(loader.Users()), "a\r\rb[]");
    }
    EXPECT_THAT(ListTree(home_.root()), ElementsAre("in.xml", "users.xml"));
  }
}

TEST(ConfigDocumentTest, StringsWithNulCannotBeSaved) {
  vp::UserRegistry users;
  users.AppendUser({std::string("a\0b", 3), {}, {}});
  pugi::xml_document doc;
  EXPECT_FALSE(vp::BuildConfigDocument(users, doc));
}

}  // namespace
