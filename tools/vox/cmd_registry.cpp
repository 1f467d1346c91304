// vox import FILE.xml and vox export FILE.xml: users in from, and out to, the
// engine's XML registry with the model and feature files it names, through
// the kit.

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kit_session.h"

namespace vox {
namespace {

// Moves the user store's contents in from and out to an XML registry file. Both runs first need
// the working folder to be ready, then open the kit, and stop at the first failure with an error
// and exit status 2. An import that skipped something still reports its counts but ends with 1, so
// a script can tell a partial import from a full one. The Add functions only declare the options;
// the lambdas they return do the work after parsing.
int Fail(Output& out, const std::string& command, const std::string& message) {
  out.Error(command, message);
  return kExitError;
}

int RunImport(Output& out, const std::string& file) {
  std::string why;
  if (!WorkingFolderReady(&why)) return Fail(out, "import", why);
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) return Fail(out, "import", kit.error().reason);
  out.SetTask("importing " + file);
  const vp::kit::Result<vp::kit::ImportReport> report =
      (*kit)->ImportRegistry(file, [&out](const std::string&, int percent) {
        // Progress is display only: the callback returns true every time, whatever the percentage.
        out.Progress("users", percent);
        return true;
      });
  if (!report) return Fail(out, "import", report.error().reason);
  std::string text;
  // Skipped entries come first, one per line, and the summary is last. One skipped entry, two
  // users and one recording give "skipped X", then "imported 2 users (1 recording) from FILE", and
  // exit status 1.
  for (const std::string& skipped : report->skipped) text += "skipped " + skipped + "\n";
  text += "imported " + std::to_string(report->users) + (report->users == 1 ? " user" : " users") + " (" +
          std::to_string(report->recordings) + (report->recordings == 1 ? " recording" : " recordings") +
          ") from " + file;
  out.Result({{"command", "import"},
              {"file", file},
              {"users", report->users},
              {"recordings", report->recordings},
              {"skipped", report->skipped}},
             text);
  return report->skipped.empty() ? kExitOk : kExitRefused;
}

int RunExport(Output& out, const std::string& file) {
  std::string why;
  if (!WorkingFolderReady(&why)) return Fail(out, "export", why);
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) return Fail(out, "export", kit.error().reason);
  // The export itself returns no count, so the number in the report is taken from the user list
  // read just before it. A list that cannot be read ends the command before anything is exported.
  const vp::kit::Result<std::vector<std::string>> users = (*kit)->Users();
  if (!users) return Fail(out, "export", users.error().reason);
  if (const vp::kit::Result<void> exported = (*kit)->ExportRegistry(file); !exported) {
    return Fail(out, "export", exported.error().reason);
  }
  out.Result({{"command", "export"}, {"file", file}, {"users", users->size()}},
             "exported " + std::to_string(users->size()) + (users->size() == 1 ? " user" : " users") + " to " +
                 file);
  return kExitOk;
}

}  // namespace

Command AddImportCommand(CLI::App& parent) {
  // The parser fills this string after the function has returned, so it lives on the heap and the
  // lambda shares its ownership.
  auto file = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand(
      "import", "Enrol the users of an engine registry (the XML file SaveConfig writes) with its model files; "
                "users already enrolled and entries whose files are missing are skipped (exit 1)");
  app->add_option("FILE", *file, "The registry, e.g. users.xml")->required();
  return {app, [file](Output& out) { return RunImport(out, *file); }};
}

Command AddExportCommand(CLI::App& parent) {
  auto file = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand(
      "export", "Write every user as an engine registry FILE, with the model and feature files in the folder "
                "FILE without its extension plus -files beside it");
  app->add_option("FILE", *file, "The registry to write, e.g. users.xml")->required();
  return {app, [file](Output& out) { return RunExport(out, *file); }};
}

}  // namespace vox
