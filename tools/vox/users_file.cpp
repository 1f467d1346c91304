/*
 * Loads the users and their model files from the XML registry into plain structs, and answers
 * lookups on them. Reading tells a missing file, which means no users, from one that is unreadable
 * or not a registry. The lookups work only on the loaded vector, and the text check decodes UTF-8
 * by itself without touching a file.
 */
#include "users_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <pugixml.hpp>

#include "vp/platform/file_io.h"

namespace vox {
namespace {

// The engine refuses larger registries; so does vox.
constexpr std::size_t kMaxUsersFileBytes = 16u << 20;

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::optional<std::vector<EnrolledUser>> ReadUsersFile(const std::string& path, std::string* why) {
  struct stat info {};
  // lstat does not follow links, so a dangling link does not count as a missing file. Errors other
  // than ENOENT are left to the read below.
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return std::vector<EnrolledUser>{};
  const std::optional<std::string> text = vp::ReadRegularFileAtMost(path, kMaxUsersFileBytes);
  if (!text) {
    if (why != nullptr) *why = vp::ErrnoMessage("cannot read " + path);
    return std::nullopt;
  }
  pugi::xml_document doc;
  // No DOCTYPE processing: the default parse options expand no entities of a DTD.
  const pugi::xml_parse_result parsed = doc.load_buffer(text->data(), text->size());
  const pugi::xml_node root = doc.document_element();
  // Well-formed XML with another root is refused too; the parser's description is added only when
  // parsing failed.
  if (!parsed || std::string(root.name()) != "SAS") {
    if (why != nullptr) *why = path + " is not a user registry" + (parsed ? "" : std::string(": ") + parsed.description());
    return std::nullopt;
  }
  std::vector<EnrolledUser> users;
  for (const pugi::xml_node& user : root.children("User")) {
    // pugixml gives an empty string for a missing child, so a User without an Id is kept with an
    // empty id.
    EnrolledUser entry{user.child("Id").text().get(), {}};
    for (const pugi::xml_node& train : user.children("TrainFile")) {
      entry.model_files.emplace_back(train.child("Filename").text().get());
    }
    users.push_back(std::move(entry));
  }
  return users;
}

bool IsRegistryText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0x80) {
      // C0 and C1 could only begin overlong forms, and F5 and above would pass 0x10FFFF.
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
      } else {
        return false;  // a continuation byte, or no lead byte of a shortest form
      }
      if (text.size() - i < length) return false;
      // Keeps the lead byte's payload bits: the mask is 0x1F for length 2, 0x0F for 3 and 0x07 for
      // 4.
      code = lead & (0x7Fu >> length);
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u) return false;
        code = (code << 6) | (next & 0x3Fu);
      }
      static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      // Still needed after the lead byte test: E0 80 80 has a valid lead but decodes to 0.
      if (code < kSmallest[length]) return false;  // overlong
    }
    const bool xml_char = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                          (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!xml_char) return false;
    i += length;
  }
  return true;
}

const EnrolledUser* FindUser(const std::vector<EnrolledUser>& users, const std::string& id) {
  for (const EnrolledUser& user : users) {
    // The pointer refers into the caller's vector and is valid only while that vector is neither
    // changed nor destroyed.
    if (user.id == id) return &user;
  }
  return nullptr;
}

std::optional<std::string> FindModelFile(const EnrolledUser& user, const std::string& model) {
  // Exact matches are tried over the whole list first, so they win over an earlier entry that
  // merely ends in the same file name.
  for (const std::string& listed : user.model_files) {
    if (listed == model) return listed;
  }
  // A bare file name matches the listed path with that name.
  if (model.find('/') == std::string::npos) {
    // If several listed paths share the file name, the first one is returned.
    for (const std::string& listed : user.model_files) {
      if (FileNameOf(listed) == model) return listed;
    }
  }
  return std::nullopt;
}

}  // namespace vox
