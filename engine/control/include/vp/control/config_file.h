#pragma once
// The configuration file: the user registry as XML.
//
//   <?xml version="1.0"?>
//   <SAS>
//     <User>                       one per registry entry, in registry order
//       <Id>alice</Id>             first child, exactly once
//       <TrainFile>                one per training file, in array order
//         <Filename>/srv/voices/train/a1.text</Filename>
//         <CRC>40213</CRC>
//       </TrainFile>
//     </User>
//   </SAS>
//
// No element has attributes and nothing has a namespace. Texts are the
// registry's UTF-8 strings as they stand. CVocaproofCtrl::SaveConfig and
// LoadConfig delegate to the functions below, with a fresh document per call.

#include <cstddef>
#include <string>

#include "vp/registry/UserEntry.h"

namespace pugi {
class xml_document;
}

namespace vp {

// Largest configuration file LoadConfigDocument reads and SaveConfigDocument
// writes: 16 MiB, room for tens of thousands of users with a few recordings
// each. A larger file is refused before it is read, so that a wrong or hostile
// file cannot take the memory and time of the calling application; a registry
// that would need a larger file is not saved.
constexpr std::size_t kMaxConfigFileBytes = 16 * 1024 * 1024;

// Builds the document of users into doc, which must be empty: the declaration
// (version "1.0"), then the root "SAS" with one "User" per entry. False when a
// node cannot be made, or when a string is not text that XML 1.0 can carry:
// it must be valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) of the characters U+0009, U+000A, U+000D, U+0020 to U+D7FF,
// U+E000 to U+FFFD and U+10000 to U+10FFFF. Everything else (NUL and the
// other control characters, U+FFFE, U+FFFF, stray bytes) would make the file
// unreadable to strict XML readers or come back changed.
bool BuildConfigDocument(const UserRegistry& users, pugi::xml_document& doc);

// Writes doc to filename as UTF-8, indented, with "\n" line ends, replacing
// the file as a whole (see WriteFileAtomically). A carriage return inside a
// text is written as "&#13;", so that it is not read back as a line end.
// filename is used as given, relative to the process's current folder when it
// is relative.
//
// Only a regular file we may write or a new name in an existing folder is
// written (see ResolveWritableTarget). When filename is a symbolic link, the
// file at the end of its chain is replaced in its own folder and the link
// stays as it is. False, with nothing changed, for a folder, a FIFO, a device,
// a socket, a read-only file, a dangling link whose folder is missing, when
// the document would make a file larger than kMaxConfigFileBytes (which
// LoadConfigDocument would refuse; errno EFBIG, found before any file is
// touched), or when the file could not be written. A new file is owner-only
// (vp::kOwnerOnlyFileMode) whatever the umask; a file it replaces lends its
// permission bits.
bool SaveConfigDocument(const pugi::xml_document& doc, const std::string& filename);

// Loads filename into doc. False when the file is missing, unreadable, larger
// than kMaxConfigFileBytes (refused before it is read), or not
// well-formed: exactly one element at the top level, nothing there but
// comments and processing instructions besides it. A document with a DOCTYPE
// is refused as well: no DTD is read and no entity is defined or expanded;
// only the five predefined entities and character references are replaced.
// Comments and processing instructions are kept as nodes, so that the reader
// sees them; whitespace-only text between elements is not read. When why is
// given, a refusal says there what was wrong (the parser's reason and offset).
bool LoadConfigDocument(const std::string& filename, pugi::xml_document& doc, std::string* why = nullptr);

// Appends one entry to users per "User" child of doc's root element, in
// document order. The root's own name is not examined. Names are compared
// exactly. A "User" must begin with "Id", followed only by "TrainFile"
// elements; a "TrainFile" must hold exactly "Filename" then "CRC". The text of
// an element is all the text inside it, as it stands.
//
// False at the first child that breaks these rules (anything else among the
// children, comments, processing instructions and text included; a "User"
// without children; a "TrainFile" with fewer or more than two children):
// the users before it stay appended, the one under construction is dropped.
// When why is given, a refusal says there which child broke the rules.
bool AppendUsersFromDocument(const pugi::xml_document& doc, UserRegistry& users, std::string* why = nullptr);

}  // namespace vp
