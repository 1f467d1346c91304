/*
 * Checks that the user registry survives the trip to XML and back, and that a failed load or save
 * does only limited, known harm. Most tests write an XML file into a test home folder, load it
 * through the control, and compare the registry, flattened to one line by Describe, or the bytes
 * of a file saved from it. Loading appends, so many tests first load one known user, which tells
 * an untouched registry from a cleared one. Listing the folder afterwards shows whether a save
 * left stray files behind.
 */
#include "config_file.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>

#include "VocaproofCtrl.h"
#include "test_support.h"
#include "vp/testing/file_size_limit.h"

namespace {

using ::testing::ElementsAre;
using vp::testing::Describe;
using vp::testing::ListTree;
using vp::testing::ReadText;
using vp::testing::ScopedFileSizeLimit;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

// The XML and the kPre text below describe the same user and must change together.
constexpr const char* kPreXml =
    "<SAS><User><Id>pre</Id><TrainFile><Filename>/w/p.text</Filename><CRC>7</CRC></TrainFile></User></SAS>";
// Describe's form is id[file=CRC], with users separated by a space and empty brackets for a user
// without files.
constexpr const char* kPre = "pre[/w/p.text=7]";

class ConfigFileTest : public ::testing::Test {
 protected:
  // Returns the full path so that a call can sit inside LoadConfig. Writing a name a second time
  // replaces the file.
  std::string Write(const std::string& name, const std::string& xml) {
    const std::string path = home_.Path(name);
    WriteText(path, xml);
    return path;
  }

  // Declared before ctrl_, so the home exists when the control is built and outlives it.
  ScopedTestHome home_;
  CVocaproofCtrl ctrl_;
};

// The root's name is not kept: <Anything> goes in and <SAS> comes out. The CRC is carried as text,
// which is why "x9" passes unchanged.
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
  // Only the two named files may remain, so a temporary left by the save would fail here.
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("in.xml", "out.xml"));
}

// Each user below is a case that a careless reader or writer would alter: merged, trimmed,
// unescaped or dropped.
TEST_F(ConfigFileTest, RoundTripReproducesTheRegistryExactly) {
  vp::UserRegistry users;
  users.AppendUser({"alice", {"/w/train/a1.text", "/w/train/a2.text"}, {"40213", "7"}});
  // Differs from the first user only in case, and a later entry repeats "alice" exactly. All three
  // must stay separate and in order.
  users.AppendUser({"Alice", {"/w/train/A1.text"}, {"not digits"}});
  users.AppendUser({"only id", {}, {}});
  users.AppendUser({"alice", {"/w/train/a3.text"}, {"1"}});
  // Empty strings must come back as empty elements, not as missing ones, which the reader would
  // refuse.
  users.AppendUser({"", {"/w/train/.text"}, {""}});
  // By default pugixml drops text made only of whitespace, so the identifier " " is lost unless
  // the parser is told to keep it.
  users.AppendUser({" ", {"  /w/sp ace/x.text "}, {" 12 "}});
  // Text that already looks escaped must come back literally: "&#65;" has to be written as
  // "&amp;#65;", or it would load as "A".
  users.AppendUser({"<&>\"'\t]]>", {"/w/train/&amp;.text"}, {"&#65;"}});
  users.AppendUser({"J\xC3\xBCrgen \xE6\x9D\x8E", {"/w/train/\xC3\xBC.text"}, {"0"}});
  users.AppendUser({"not UTF-8 \xFF\xFE", {"/w/\xE9.text"}, {"1"}});  // bytes pass through

  // The document is built directly from the local registry because the control gives only const
  // access to its own.
  pugi::xml_document doc;
  ASSERT_TRUE(vp::BuildConfigDocument(users, doc));
  const std::string first = home_.Path("first.xml");
  ASSERT_TRUE(vp::SaveConfigDocument(doc, first));

  ASSERT_EQ(ctrl_.LoadConfig(first), 1);
  // The count is compared as well because these identifiers may hold spaces and brackets, so two
  // different registries could give the same description.
  EXPECT_EQ(ctrl_.Users().entries().size(), users.entries().size());
  EXPECT_EQ(Describe(ctrl_.Users()), Describe(users));

  // The loaded registry saves back byte for byte.
  const std::string second = home_.Path("second.xml");
  ASSERT_EQ(ctrl_.SaveConfig(second), 1);
  EXPECT_EQ(ReadText(second), ReadText(first));
}

// The second file lists b before a, so a sorted result would fail. Loading it twice gives b a b a
// after "pre", with no duplicate dropped.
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
  // Pins the self-closing form of the root, which the reader must then accept as a registry with
  // no users.
  EXPECT_EQ(ReadText(path), "<?xml version=\"1.0\"?>\n<SAS />\n");
  CVocaproofCtrl other;
  EXPECT_EQ(other.LoadConfig(path), 1);
  EXPECT_TRUE(other.Users().empty());
}

// Each document is loaded into a registry that already holds "pre".
TEST_F(ConfigFileTest, MalformedDocumentsAreRefusedKeepingEarlierUsers) {
  struct Case {
    // Shown through SCOPED_TRACE when a case fails.
    const char* name;
    const char* xml;  // null: no file at all
    long expected;
    const char* users_after;  // after "pre"
  };
  // A valid user placed before each structural error. It must stay in the registry, while the
  // faulty user after it must not appear, even in part.
  const char* const kA = "<User><Id>a</Id><TrainFile><Filename>f</Filename><CRC>1</CRC></TrainFile></User>";
  const std::string a = kA;
  // These strings own the text that cases points into with c_str(), so they must outlive it.
  // Entries are picked by index, so inserting one in the middle shifts every later case; add new
  // ones at the end.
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
  // The first group is well-formed XML of the wrong shape, found while users are being read, so
  // "a" remains. The next group fails before that and adds nothing. The last group loads fully.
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
    // A new control for each case, since loads accumulate and ctrl_ would carry users over from
    // the case before.
    CVocaproofCtrl ctrl;
    ASSERT_EQ(ctrl.LoadConfig(Write("pre.xml", kPreXml)), 1);
    const std::string path = home_.Path("case.xml");
    // All cases share one file name. Without the removal, the "no file" case would load the text
    // of the case before it.
    std::filesystem::remove(path);
    if (c.xml != nullptr) WriteText(path, c.xml);
    EXPECT_EQ(ctrl.LoadConfig(path), c.expected);
    // The separating space is added only when users follow: "a[]" gives "pre[/w/p.text=7] a[]",
    // while "" gives kPre alone.
    const std::string expected_users = *c.users_after ? std::string(kPre) + " " + c.users_after : kPre;
    EXPECT_EQ(Describe(ctrl.Users()), expected_users);
  }
}

// A path that exists but is no file, and an empty path, both give 0 and leave the loaded user in
// place.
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
  // Taken after folder.xml is created, so the comparison in the loop sees only what a save adds or
  // removes, such as a newly made "missing" folder.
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

// Covers the contents, the mode and the folder listing after a save over an existing file.
TEST_F(ConfigFileTest, SavingReplacesAnExistingFileKeepingItsPermissions) {
  const std::string path = Write("users.xml", "old contents");
  // An unusual mode, so that a replacement file created with default permissions would be noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  ASSERT_EQ(ctrl_.SaveConfig(path), 1);
  EXPECT_EQ(ReadText(path),
            "<?xml version=\"1.0\"?>\n<SAS>\n  <User>\n    <Id>pre</Id>\n    <TrainFile>\n"
            "      <Filename>/w/p.text</Filename>\n      <CRC>7</CRC>\n    </TrainFile>\n  </User>\n</SAS>\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("pre.xml", "users.xml"));
}

// A write that fails part-way (here: the file-size limit is hit) leaves the old
// file as it was and no temporary behind.
TEST_F(ConfigFileTest, SaveFailingPartWayLeavesTheOldFile) {
  const std::string path = Write("users.xml", "old contents");
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);
  ASSERT_EQ(ctrl_.LoadConfig(Write("pre.xml", kPreXml)), 1);

  // Larger than the old contents but far too small for the new. The XML declaration and the <SAS>
  // line take 28 bytes, so the limit is reached inside the first <User> line, after some output
  // has been produced.
  constexpr rlim_t kFileSizeLimitBytes = 32;
  // Neither 0 nor 1, so the check below cannot pass unless SaveConfig has set it.
  long result = -1;
  {
    // The limit applies to the whole process, so the block ends it before the checks run and
    // before the test framework may write files of its own.
    const ScopedFileSizeLimit limit(kFileSizeLimitBytes);
    // Without an active limit the save would succeed and the test would prove nothing about
    // partial writes.
    ASSERT_TRUE(limit.active());
    result = ctrl_.SaveConfig(path);
  }

  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_THAT(ListTree(home_.root()), ElementsAre("pre.xml", "users.xml"));
}

// XML 1.0 cannot represent a NUL, not even as a character reference, so the build must fail rather
// than shorten the text.
TEST(ConfigDocumentTest, StringsWithNulCannotBeSaved) {
  vp::UserRegistry users;
  // The length 3 is needed: built from the literal alone, the string would stop at the NUL and
  // hold just "a".
  users.AppendUser({std::string("a\0b", 3), {}, {}});
  pugi::xml_document doc;
  EXPECT_FALSE(vp::BuildConfigDocument(users, doc));
}

}  // namespace
