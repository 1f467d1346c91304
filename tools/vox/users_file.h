#pragma once
// Reading the user registry users.xml that the engine writes (SaveConfig):
//
//   <SAS><User><Id>alice</Id>
//          <TrainFile><Filename>/…/train/x.text</Filename><CRC>…</CRC></TrainFile>…
//   </User>…</SAS>
//
// vox reads it to list users and to answer questions before it asks the
// engine (is the user known, is this recording already enrolled); every
// change goes through the engine.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

struct EnrolledUser {
  std::string id;
  std::vector<std::string> model_files;  // as the registry lists them
};

// The users in the file at path, in file order; none when the file does not
// exist. Empty result (why set) when it cannot be read or is not a registry.
std::optional<std::vector<EnrolledUser>> ReadUsersFile(const std::string& path, std::string* why);

// Whether text can stand in the registry the engine writes: UTF-8 (shortest
// forms, no surrogates) of characters XML 1.0 allows. The registry names each
// recording's model file by its full path, so a working folder whose path is
// not such text can never be saved.
bool IsRegistryText(std::string_view text);

// The user with exactly this id, or null.
const EnrolledUser* FindUser(const std::vector<EnrolledUser>& users, const std::string& id);

// The model file the user's entry lists whose path or file name is model;
// empty when none.
std::optional<std::string> FindModelFile(const EnrolledUser& user, const std::string& model);

}  // namespace vox
