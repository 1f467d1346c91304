// The recording methods of VoxEngine around the recorder: error texts, the
// copy beside the library, and where recordings go.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "voxengine_fixture.h"
#include "vp/platform/automation_error.h"
#include "vp/recorder/command_recorder.h"

namespace vp::voxbridge {
namespace {

using testing::VoxEngineFixture;
using vp::testing::ReadText;
using vp::testing::WriteText;

// Each test writes short texts where a recording and its copy belong, calls the stop methods and
// reads the files back. The fixture supplies both folders: recordings lie in the system folder,
// copies in the library folder. The texts stand in for audio, so their wording shows which file
// ended up where.
class VoxEngineRecordingTest : public VoxEngineFixture {
 protected:
  std::string Recording() const { return SystemFolder() + "/vop.wav"; }
  std::string Copy() const { return LibraryFolder() + "/vop.wav"; }
};

TEST_F(VoxEngineRecordingTest, ErrorreportIsEmptyUntilAFailure) {
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  EXPECT_EQ(vox->errorreport(), "");
}

TEST_F(VoxEngineRecordingTest, StopRecordXWithoutAStartEndsWithTheCloseFailureCopiesTheOldRecordingAndReturnsTrue) {
  WriteText(Recording(), "an older recording");
  // Differs from the recording's text, so the read at the end proves that an existing copy is
  // overwritten rather than left in place.
  WriteText(Copy(), "an older copy");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  const CallResult result = vox->Invoke(kDispIdStopRecordX, {});
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(result.value, Variant::FromBool(true));
  EXPECT_EQ(vox->errorreport(),
            "close " + recorder::ErrorString(static_cast<std::uint32_t>(recorder::RecorderCode::kUnknownAlias)));
  EXPECT_EQ(ReadText(Recording()), "an older recording");
  EXPECT_EQ(ReadText(Copy()), "an older recording");
}

TEST_F(VoxEngineRecordingTest, StopRecordWithoutAnyRecordingRaisesFileNotFound) {
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  // Invoke hands the failure back as a status, while a direct call of the same method throws
  // AutomationError.
  const CallResult result = vox->Invoke(kDispIdStopRecord, {});
  EXPECT_EQ(result.status, Status::kFileNotFound) << result.message;
  EXPECT_FALSE(std::filesystem::exists(Copy()));
  EXPECT_EQ(vox->errorreport(), "") << "the plain variant records no error text";
}

TEST_F(VoxEngineRecordingTest, StopRecordCopiesTheRecordingBesideTheLibrary) {
  WriteText(Recording(), "the recording");
  WriteText(Copy(), "an older copy");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  EXPECT_TRUE(vox->StopRecord());
  EXPECT_EQ(ReadText(Copy()), "the recording");
}

TEST_F(VoxEngineRecordingTest, WithoutANamedSystemDirectoryTheRecordingIsItsOwnCopyAndIsKept) {
  // With all three unset, recording and copy are the same file in the library folder. Copying must
  // leave that file whole: emptying the destination first would destroy the only recording.
  for (const char* name : {"VOCAPROOF_SYSTEM_DIR", "XDG_DATA_HOME", "HOME"}) ::unsetenv(name);
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  // Must run before the file is written, since the failure depends on its absence.
  EXPECT_THROW(vox->StopRecord(), AutomationError) << "no recording yet";
  WriteText(Copy(), "recorded beside the library");
  EXPECT_TRUE(vox->StopRecordX());
  EXPECT_TRUE(vox->StopRecord());
  EXPECT_EQ(ReadText(Copy()), "recorded beside the library");
}

}  // namespace
}  // namespace vp::voxbridge
