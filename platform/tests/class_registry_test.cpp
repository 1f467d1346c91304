/*
 * Tests the class registry on real files in a folder provided by ScopedTestHome. SampleRegistry
 * supplies one entry of each kind, and the tests save, load, change and compare registries built
 * from it or from small XML texts. They cover key matching, missing and malformed files, failed
 * writes, number limits and two processes updating at once. Some tests set or clear the
 * VOCAPROOF_CLASS_REGISTRY environment variable, which is shared by the whole process, so they
 * must not run in parallel threads.
 */
#include "vp/platform/class_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vp/testing/scoped_test_home.h"

namespace vp {
namespace {

namespace fs = std::filesystem;

constexpr Guid kClsid = MakeGuid("{3D402CEA-EAFE-4FAA-8593-6310553D0C7D}");
// No sample entry uses this id, so tests take it where a second class or a new owner of a ProgID
// is needed.
constexpr Guid kOtherClsid = MakeGuid("{0A0B0C0D-0000-1111-2222-333344445555}");
constexpr Guid kLibid = MakeGuid("{6BF46721-AE50-4B3E-AF7F-AB2FE4B803F9}");
constexpr Guid kIid = MakeGuid("{A3A9DD46-9A20-45D1-B8D2-F9E3FB8FEEC7}");

// Each call returns a new, equal registry, so a test can change its own. The entries refer to each
// other by kClsid and kLibid.
ClassRegistry SampleRegistry() {
  ClassRegistry registry;
  ClassEntry entry;
  entry.clsid = kClsid;
  entry.library = "/opt/x/vocaproof.so";
  entry.threading_model = "Apartment";
  entry.prog_id = "VOCAPROOF.VocaproofCtrl.1";
  // Markup characters and quotes must survive the XML round trip, so they are part of the sample.
  entry.user_type_name = "Vocaproof <Control> & \"co\"";
  entry.help = "Vocaproof Control";
  entry.type_library = kLibid;
  entry.type_library_version = "1.0";
  entry.misc_status = 0x20491;
  entry.toolbox_bitmap = 1;
  entry.control = true;
  registry.Put(entry);
  registry.Put(ProgIdEntry{"VOCAPROOF.VocaproofCtrl.1", kClsid});
  registry.Put(TypeLibEntry{kLibid, "1.0", 1033, kTypeLibControl, "/opt/x/vocaproof.so", "help", "Vocaproof.hlp"});
  registry.Put(InterfaceEntry{kIid, "_DVocaproof", "Dispatch interface", kLibid, "1.0"});
  return registry;
}

using testing::ReadText;

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator has no fixed order, so the names are sorted to compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ClassRegistryTest, WritesReadsAndRemovesEntries) {
  testing::ScopedTestHome home;
  const std::string path = home.registry();
  const ClassRegistry written = SampleRegistry();
  ASSERT_EQ(written.Save(path), Status::kOk);
  struct stat info {};
  ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &info), 0);
  // The folder that holds the registry must be open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ClassRegistry read;
  ASSERT_EQ(ClassRegistry::Load(path, read), Status::kOk);
  EXPECT_EQ(read.classes(), written.classes());
  EXPECT_EQ(read.prog_ids(), written.prog_ids());
  EXPECT_EQ(read.type_libs(), written.type_libs());
  EXPECT_EQ(read.interfaces(), written.interfaces());
  EXPECT_EQ(read.FindProgId("vocaproof.vocaproofctrl.1"), kClsid);  // ProgIDs ignore case
  ASSERT_NE(read.FindClass(kClsid), nullptr);
  EXPECT_EQ(read.FindClass(kClsid)->misc_status, 0x20491u);

  // Put replaces by key; removal takes exactly the named entries.
  read.Put(ClassEntry{.clsid = kOtherClsid, .library = "/other.so"});
  read.Put(ProgIdEntry{"Other.Class", kOtherClsid});
  ASSERT_EQ(read.classes().size(), 2u);
  EXPECT_TRUE(read.RemoveClass(kClsid));
  EXPECT_TRUE(read.RemoveProgId("VOCAPROOF.VocaproofCtrl.1"));
  EXPECT_TRUE(read.RemoveTypeLib(kLibid, "1.0"));
  EXPECT_TRUE(read.RemoveInterface(kIid));
  // The class is already gone, so a second removal reports false.
  EXPECT_FALSE(read.RemoveClass(kClsid));
  ASSERT_EQ(read.Save(path), Status::kOk);
  ClassRegistry after;
  ASSERT_EQ(ClassRegistry::Load(path, after), Status::kOk);
  ASSERT_EQ(after.classes().size(), 1u);
  EXPECT_EQ(after.classes()[0].clsid, kOtherClsid);
  EXPECT_EQ(after.FindProgId("Other.Class"), kOtherClsid);
  EXPECT_EQ(after.FindProgId("VOCAPROOF.VocaproofCtrl.1"), std::nullopt);
  // A plain Save leaves neither a temporary file nor a lock file; the later test that calls
  // UpdateClassRegistry does find a lock file.
  EXPECT_EQ(FolderEntries(fs::path(path).parent_path()), std::vector<std::string>{"classes.xml"});
}

TEST(ClassRegistryTest, ProgIdsMatchIgnoringAsciiCaseOnly) {
  struct Case {
    const char* name;
    const char* put;  // ProgID put with kOtherClsid
    bool replaces;    // the entry "VOCAPROOF.VocaproofCtrl.1" is replaced, not joined
  };
  const Case cases[] = {
      {"same spelling", "VOCAPROOF.VocaproofCtrl.1", true},
      {"lower case", "vocaproof.vocaproofctrl.1", true},
      {"mixed case", "Vocaproof.VOCAPROOFCTRL.1", true},
      {"other version", "VOCAPROOF.VocaproofCtrl.2", false},
      {"prefix", "VOCAPROOF.VocaproofCtrl", false},
      {"longer", "VOCAPROOF.VocaproofCtrl.10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassRegistry registry = SampleRegistry();
    // A second entry behind the sample one shows whether a replacement keeps its position or moves
    // to the end.
    registry.Put(ProgIdEntry{"Other.Class", kClsid});
    registry.Put(ProgIdEntry{c.put, kOtherClsid});
    if (c.replaces) {
      // The new entry takes the old one's place, spelling included.
      EXPECT_EQ(registry.prog_ids(),
                (std::vector<ProgIdEntry>{{c.put, kOtherClsid}, {"Other.Class", kClsid}}));
      // The lookup spelling differs from every stored one, so the match has to fold case.
      EXPECT_EQ(registry.FindProgId("VOCAPROOF.VOCAPROOFCTRL.1"), kOtherClsid);
    } else {
      EXPECT_EQ(registry.prog_ids(), (std::vector<ProgIdEntry>{{"VOCAPROOF.VocaproofCtrl.1", kClsid},
                                                               {"Other.Class", kClsid},
                                                               {c.put, kOtherClsid}}));
      EXPECT_EQ(registry.FindProgId("VOCAPROOF.VOCAPROOFCTRL.1"), kClsid);
    }
  }

  // Only ASCII letters fold: other bytes, UTF-8 letters among them, must match exactly.
  ClassRegistry registry;
  // The bytes C3 A9 and C3 89 differ only by 0x20, as ASCII letter pairs do, so a fold that worked
  // on bits alone would merge the two names.
  registry.Put(ProgIdEntry{"Caf\xc3\xa9.Control.1", kClsid});
  registry.Put(ProgIdEntry{"CAF\xc3\x89.CONTROL.1", kOtherClsid});  // E acute in upper case
  registry.Put(ProgIdEntry{"Zeta[1]", kClsid});
  registry.Put(ProgIdEntry{"zeta{1}", kOtherClsid});  // '[' and '{' differ by the case bit
  EXPECT_EQ(registry.prog_ids().size(), 4u);
  EXPECT_EQ(registry.FindProgId("caf\xc3\xa9.control.1"), kClsid);
  EXPECT_EQ(registry.FindProgId("caf\xc3\x89.control.1"), kOtherClsid);
  EXPECT_EQ(registry.FindProgId("ZETA[1]"), kClsid);
  // Folding ZETA but not the brace picks the second entry; the last lookup shows that the
  // bracketed one is still there.
  EXPECT_TRUE(registry.RemoveProgId("ZETA{1}"));
  EXPECT_EQ(registry.FindProgId("zeta{1}"), std::nullopt);
  EXPECT_EQ(registry.FindProgId("zeta[1]"), kClsid);
}

TEST(ClassRegistryTest, MissingFileIsEmptyAndDefaultPathIsUnderXdgConfig) {
  testing::ScopedTestHome home;
  ::unsetenv("VOCAPROOF_CLASS_REGISTRY");
  EXPECT_EQ(ClassRegistryPath(), home.Path("config/vocaproof/classes.xml"));
  ClassRegistry registry;
  // A missing file counts as an empty registry, not as an error.
  EXPECT_EQ(ReadClassRegistry(registry), Status::kOk);
  EXPECT_TRUE(registry.empty());
  EXPECT_FALSE(fs::exists(home.Path("config")));  // reading creates nothing
}

TEST(ClassRegistryTest, FailedWritesLeaveTheRegistryAndNoTemporaryFile) {
  testing::ScopedTestHome home;
  const std::string path = home.registry();
  ASSERT_EQ(SampleRegistry().Save(path), Status::kOk);
  // Kept to restore a good registry after the malformed ones below.
  const std::string before = ReadText(path);
  const std::string folder = fs::path(path).parent_path();

  // The target is a folder: the rename fails after the temporary file was written.
  const std::string blocked = folder + "/blocked.xml";
  fs::create_directories(blocked + "/inside");
  std::string why;
  EXPECT_EQ(SampleRegistry().Save(blocked, &why), Status::kRegistryWrite);
  EXPECT_NE(why.find("cannot replace"), std::string::npos) << why;
  // Only the two expected names may remain, so a leftover temporary file would fail here.
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"blocked.xml", "classes.xml"}));

  // The folder cannot be made (a file is in the way).
  std::ofstream(home.Path("plain")) << "x";
  EXPECT_EQ(SampleRegistry().Save(home.Path("plain/classes.xml")), Status::kRegistryWrite);
  ::setenv("VOCAPROOF_CLASS_REGISTRY", (home.Path("plain/classes.xml")).c_str(), 1);
  bool changed = false;
  // The callback would set changed, so a false value afterwards proves that the failure came
  // before it ran.
  EXPECT_EQ(UpdateClassRegistry([&](ClassRegistry&) { return changed = true; }), Status::kRegistryWrite);
  EXPECT_FALSE(changed);

  // A malformed registry is reported and never overwritten by an update.
  ::setenv("VOCAPROOF_CLASS_REGISTRY", path.c_str(), 1);
  std::ofstream(path, std::ios::trunc) << "<classregistry><class clsid=\"nonsense\"/></classregistry>";
  const std::string malformed = ReadText(path);
  // The comma drops RemoveClass's result and returns true, so the callback would ask for a write;
  // the file stays the same because reading fails first.
  EXPECT_EQ(UpdateClassRegistry([](ClassRegistry& r) { return r.RemoveClass(kClsid), true; }, &why),
            Status::kRegistryRead);
  EXPECT_NE(why.find("clsid"), std::string::npos) << why;
  EXPECT_EQ(ReadText(path), malformed);
  // This one is broken XML, where the one above was well formed with a bad clsid.
  std::ofstream(path, std::ios::trunc) << "<classregistry><class";
  EXPECT_EQ(UpdateClassRegistry([](ClassRegistry&) { return true; }), Status::kRegistryRead);

  // An update on a good registry changes exactly what it says.
  std::ofstream(path, std::ios::trunc) << before;
  ASSERT_EQ(UpdateClassRegistry([](ClassRegistry& r) { return r.RemoveInterface(kIid); }), Status::kOk);
  ClassRegistry read;
  ASSERT_EQ(ClassRegistry::Load(path, read), Status::kOk);
  EXPECT_TRUE(read.interfaces().empty());
  EXPECT_EQ(read.classes().size(), 1u);
  // The lock file of UpdateClassRegistry stays behind; blocked.xml is the folder made above.
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"blocked.xml", "classes.xml", "classes.xml.lock"}));
}

// The toolbox bitmap is an int: a number above INT_MAX would load as a negative
// id, which Save writes out and no Load reads back.
TEST(ClassRegistryTest, ToolboxBitmapBeyondIntIsRefusedAndEveryLoadedValueReadsBack) {
  testing::ScopedTestHome home;
  const std::string path = home.registry();
  fs::create_directories(fs::path(path).parent_path());
  struct Case {
    const char* text;
    bool accepted;
    int value;
  };
  // 2147483647 is the largest int, tried in decimal and hex; 2147483648 is one more, and
  // 4294967295 is the largest unsigned 32-bit number.
  for (const Case& c : {Case{"0", true, 0}, Case{"2147483647", true, 2147483647}, Case{"0x7fffffff", true, 2147483647},
                        Case{"2147483648", false, 0}, Case{"0x80000000", false, 0}, Case{"4294967295", false, 0}}) {
    SCOPED_TRACE(c.text);
    std::ofstream(path, std::ios::trunc) << "<classregistry><class clsid=\"" << kClsid.ToString()
                                         << "\" toolbox-bitmap=\"" << c.text << "\"/></classregistry>";
    ClassRegistry read;
    std::string why;
    const Status status = ClassRegistry::Load(path, read, &why);
    if (!c.accepted) {
      EXPECT_EQ(status, Status::kRegistryRead);
      EXPECT_NE(why.find("toolbox-bitmap"), std::string::npos) << why;
      continue;
    }
    ASSERT_EQ(status, Status::kOk) << why;
    ASSERT_EQ(read.classes().size(), 1u);
    EXPECT_EQ(read.classes()[0].toolbox_bitmap, c.value);
    // Saving and loading again must give equal classes, which shows that an accepted value is also
    // written in a form Load accepts.
    ASSERT_EQ(read.Save(path), Status::kOk);
    ClassRegistry again;
    ASSERT_EQ(ClassRegistry::Load(path, again, &why), Status::kOk) << why;
    EXPECT_EQ(again.classes(), read.classes());
  }
}

// Two processes each register classes of their own, one update at a time,
// as modules registering at once do: every entry survives.
TEST(ClassRegistryTest, ConcurrentRegistrationsFromTwoProcessesAllSurvive) {
  constexpr int kProcesses = 2;
  constexpr int kEntriesEach = 40;
  testing::ScopedTestHome home;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, so it never returns into the test runner and does not run home's
    // destructor while the parent still needs the files.
    if (child == 0) {
      bool ok = true;
      for (int i = 0; i < kEntriesEach && ok; ++i) {
        ok = UpdateClassRegistry([&](ClassRegistry& registry) {
               ClassEntry entry;
               char clsid[40];
               // p + 1 keeps the keys of the two processes apart: p = 1 and i = 39 give
               // {00000002-0000-0000-0000-000000000027}. That is 38 characters, which with the
               // terminator fit the 40-byte buffer.
               std::snprintf(clsid, sizeof clsid, "{%08X-0000-0000-0000-%012X}", p + 1, i);
               entry.clsid = *Guid::Parse(clsid);
               entry.library = "/opt/x/p" + std::to_string(p) + ".so";
               registry.Put(entry);
               return true;
             }) == Status::kOk;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit code is defined only after a normal exit, so WIFEXITED is tested first; a crashed
    // child also fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ClassRegistry registry;
  ASSERT_EQ(ReadClassRegistry(registry), Status::kOk);
  // 2 times 40 distinct keys make 80; an update that overwrote the other process's work would
  // leave fewer.
  EXPECT_EQ(registry.classes().size(), static_cast<std::size_t>(kProcesses * kEntriesEach));
}

}  // namespace
}  // namespace vp
