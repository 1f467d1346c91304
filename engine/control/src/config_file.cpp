#include "vp/control/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "vp/platform/file_io.h"
#include "vp/platform/text.h"

namespace vp {
namespace {

constexpr const char* kRootElement = "SAS";
constexpr const char* kUserElement = "User";
constexpr const char* kIdElement = "Id";
constexpr const char* kTrainFileElement = "TrainFile";
constexpr const char* kFilenameElement = "Filename";
constexpr const char* kCrcElement = "CRC";
constexpr const char* kXmlVersion = "1.0";
constexpr const char* kIndent = "  ";

// Comments, processing instructions and the DOCTYPE become nodes so that they
// can be refused; the DOCTYPE is only kept as text, never interpreted. Text at
// the top level is kept (parse_fragment) so that stray text there is seen. A
// whitespace-only text is kept when it is an element's only content, so that
// an identifier such as " " reads back unchanged; whitespace between elements
// is dropped or skipped by the reader.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_doctype | pugi::parse_fragment | pugi::parse_ws_pcdata_single;

// Character reference for a carriage return, which a reader would otherwise
// turn into a line feed.
constexpr std::string_view kCarriageReturnReference = "&#13;";

// Collects what pugixml hands over into memory, writes each carriage return
// as a character reference, and remembers whether the document stayed within
// kMaxConfigFileBytes (a larger one would be refused when loaded). pugixml
// writes carriage returns of text content as they stand; the markup it
// produces holds none (line ends are "\n"), so every one comes from a text.
// The whole document is serialised before any file is touched, so that a
// registry too large to load again is refused without writing anything.
class BoundedTextWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    std::string_view rest(static_cast<const char*>(data), size);
    while (ok_ && !rest.empty()) {
      const std::size_t cr = rest.find('\r');
      Put(rest.substr(0, cr));
      if (cr == std::string_view::npos) break;
      Put(kCarriageReturnReference);
      rest.remove_prefix(cr + 1);
    }
  }
  bool ok() const { return ok_; }
  const std::string& text() const { return text_; }

 private:
  void Put(std::string_view bytes) {
    if (!ok_) return;
    if (bytes.size() > kMaxConfigFileBytes - text_.size()) {
      ok_ = false;
      text_.clear();
      return;
    }
    text_.append(bytes);
  }

  std::string text_;
  bool ok_ = true;
};

// Whether code point c may appear in an XML 1.0 document (the Char production).
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether text is well-formed UTF-8 (shortest forms only, no surrogates,
// nothing above U+10FFFF) of characters that XML 1.0 allows.
bool IsXmlText(std::string_view text) {
  while (!text.empty()) {
    const std::optional<Utf8CodePoint> c = DecodeUtf8(text);
    if (!c || !IsXmlChar(c->value)) return false;  // not UTF-8, or a character XML does not allow
    text.remove_prefix(c->length);
  }
  return true;
}

// XML's white space is the ASCII blanks: space, tab, CR and LF.
bool IsWhitespaceOnly(std::string_view text) { return TrimAsciiBlanks(text).empty(); }

bool IsText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Whitespace-only text between elements carries nothing.
bool IsIgnorable(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata && IsWhitespaceOnly(node.value());
}

bool IsElementNamed(const pugi::xml_node& node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// The next child from node on (node included) that is not ignorable, or null.
pugi::xml_node SkipIgnorable(pugi::xml_node node) {
  while (node && IsIgnorable(node)) node = node.next_sibling();
  return node;
}

pugi::xml_node FirstChild(const pugi::xml_node& parent) { return SkipIgnorable(parent.first_child()); }
pugi::xml_node NextSibling(const pugi::xml_node& node) { return SkipIgnorable(node.next_sibling()); }

// All text inside element, in document order, without recursion so that deep
// nesting cannot exhaust the stack.
std::string TextOf(const pugi::xml_node& element) {
  std::string text;
  pugi::xml_node node = element.first_child();
  while (node) {
    if (IsText(node)) text += node.value();
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    node = node == element ? pugi::xml_node() : node.next_sibling();
  }
  return text;
}

bool AppendTextElement(pugi::xml_node& parent, const char* name, const std::string& text) {
  if (!IsXmlText(text)) return false;
  pugi::xml_node element = parent.append_child(name);
  return element && element.text().set(text.c_str());
}

// One "TrainFile": exactly "Filename" then "CRC".
bool ReadTrainFile(const pugi::xml_node& train_file, CUserEntry& entry) {
  const pugi::xml_node filename = FirstChild(train_file);
  if (!IsElementNamed(filename, kFilenameElement)) return false;
  const pugi::xml_node crc = NextSibling(filename);
  if (!IsElementNamed(crc, kCrcElement)) return false;
  if (NextSibling(crc)) return false;
  entry.m_arrFilename.push_back(TextOf(filename));
  entry.m_arrCrc.push_back(TextOf(crc));
  return true;
}

// One "User": "Id", then any number of "TrainFile".
std::optional<CUserEntry> ReadUser(const pugi::xml_node& user) {
  const pugi::xml_node id = FirstChild(user);
  if (!IsElementNamed(id, kIdElement)) return std::nullopt;
  CUserEntry entry;
  entry.m_strId = TextOf(id);
  for (pugi::xml_node child = NextSibling(id); child; child = NextSibling(child)) {
    if (!IsElementNamed(child, kTrainFileElement) || !ReadTrainFile(child, entry)) return std::nullopt;
  }
  return entry;
}

// One element at the top level and nothing else there but comments,
// processing instructions, the declaration and whitespace.
bool HasSingleRoot(const pugi::xml_document& doc) {
  int elements = 0;
  for (const pugi::xml_node& node : doc.children()) {
    switch (node.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_comment:
      case pugi::node_pi:
      case pugi::node_declaration:
        break;
      case pugi::node_pcdata:
        if (!IsWhitespaceOnly(node.value())) return false;
        break;
      default:  // DOCTYPE, CDATA
        return false;
    }
  }
  return elements == 1;
}

}  // namespace

bool BuildConfigDocument(const UserRegistry& users, pugi::xml_document& doc) {
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  if (!declaration) return false;
  pugi::xml_attribute version = declaration.append_attribute("version");
  if (!version || !version.set_value(kXmlVersion)) return false;

  pugi::xml_node root = doc.append_child(kRootElement);
  if (!root) return false;
  for (const CUserEntry& entry : users.entries()) {
    if (entry.m_arrFilename.size() != entry.m_arrCrc.size()) return false;
    pugi::xml_node user = root.append_child(kUserElement);
    if (!user || !AppendTextElement(user, kIdElement, entry.m_strId)) return false;
    for (std::size_t j = 0; j < entry.m_arrFilename.size(); ++j) {
      pugi::xml_node train_file = user.append_child(kTrainFileElement);
      if (!train_file || !AppendTextElement(train_file, kFilenameElement, entry.m_arrFilename[j]) ||
          !AppendTextElement(train_file, kCrcElement, entry.m_arrCrc[j])) {
        return false;
      }
    }
  }
  return true;
}

bool SaveConfigDocument(const pugi::xml_document& doc, const std::string& filename) {
  BoundedTextWriter writer;
  doc.save(writer, kIndent, pugi::format_indent, pugi::encoding_utf8);
  if (!writer.ok()) {
    errno = EFBIG;
    return false;
  }
  const std::optional<std::string> target = ResolveWritableTarget(filename);
  if (!target) return false;
  RemoveStaleTemporaries(ParentFolder(*target));  // left by a save that was killed
  const std::string& text = writer.text();
  return WriteFileAtomically(*target, [&text](std::FILE* file) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

bool LoadConfigDocument(const std::string& filename, pugi::xml_document& doc, std::string* why) {
  // The file is read here rather than by pugixml, which would take a folder or
  // a FIFO for a file of unknown size.
  const std::optional<std::string> contents = ReadRegularFileAtMost(filename, kMaxConfigFileBytes);
  if (!contents) {
    if (why != nullptr) {
      *why = errno == EFBIG ? filename + " is larger than the " + std::to_string(kMaxConfigFileBytes >> 20) +
                                  " MiB a registry may have"
                            : ErrnoMessage("cannot read " + filename);
    }
    return false;
  }
  const pugi::xml_parse_result result =
      doc.load_buffer(contents->data(), contents->size(), kParseOptions, pugi::encoding_auto);
  if (!result) {
    if (why != nullptr) {
      *why = filename + " is not well-formed XML: " + result.description() + " at byte " +
             std::to_string(result.offset);
    }
    return false;
  }
  if (!HasSingleRoot(doc)) {
    if (why != nullptr) *why = filename + " does not hold one root element alone (or holds a DOCTYPE)";
    return false;
  }
  return true;
}

bool AppendUsersFromDocument(const pugi::xml_document& doc, UserRegistry& users, std::string* why) {
  const pugi::xml_node root = doc.document_element();
  if (!root) {
    if (why != nullptr) *why = "the document has no root element";
    return false;
  }
  int index = 0;
  for (pugi::xml_node child = FirstChild(root); child; child = NextSibling(child)) {
    ++index;
    std::optional<CUserEntry> entry;
    if (IsElementNamed(child, kUserElement)) entry = ReadUser(child);
    if (!entry) {
      if (why != nullptr) {
        *why = "child " + std::to_string(index) + " of the root is not a User of an Id then TrainFile entries " +
               "(each a Filename then a CRC)";
      }
      return false;
    }
    users.AppendUser(*entry);
  }
  return true;
}

}  // namespace vp
