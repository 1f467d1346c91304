// vox store migrate: moves the kit's users from one user store to another
// (the working folder's SQLite store, a PostgreSQL store several hosts share).

#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "kit_session.h"
#include "store_option.h"
#include "vp/kit/store_migration.h"

namespace vox {
namespace {

// Copies users from one store to another and reports the outcome. RunMigrate first checks both
// store arguments, then hands their locations to the kit's migration, which reports progress
// through the output. Skipped entries are printed one by one before the totals. Exit status is 0
// when nothing was skipped, 1 when something was and 2 on an error.
struct MigrateOptions {
  std::string from;
  std::string to;
};

int RunMigrate(Output& out, const MigrateOptions& options) {
  // Both arguments are checked before the migration starts, so a problem with the target is found
  // before any user is copied.
  for (const std::string* store : {&options.from, &options.to}) {
    if (std::optional<std::string> problem = StoreOnCommandLineProblem(*store)) {
      out.Error("store", *problem);
      return kExitError;
    }
  }
  vp::kit::Result<vp::kit::ImportReport> report = vp::kit::MigrateStore(
      StoreLocation(options.from), StoreLocation(options.to), UsersKitOptions(), ProgressTo(out));
  if (!report) {
    out.Error("store", report.error().reason);
    return kExitError;
  }
  for (const std::string& skipped : report->skipped) {
    out.Result({{"command", "store migrate"}, {"skipped", skipped}}, "skipped " + skipped);
  }
  // Here skipped is a number, while in the lines above it is the text of one entry. Two skipped
  // entries make three results in all.
  out.Result({{"command", "store migrate"}, {"users", report->users}, {"recordings", report->recordings},
              {"skipped", report->skipped.size()}},
             "moved " + std::to_string(report->users) + " users (" + std::to_string(report->recordings) +
                 " recordings), skipped " + std::to_string(report->skipped.size()));
  return report->skipped.empty() ? kExitOk : kExitRefused;
}

}  // namespace

Command AddStoreCommand(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand("store", "Manage the user store.");
  // Exactly one subcommand must follow store. The command returned below relies on it: it is tied
  // to store but runs migrate directly, so a second subcommand would need a choice there.
  app->require_subcommand(1, 1);
  CLI::App* migrate = app->add_subcommand(
      "migrate", "Copy every user of one store into another (users already there are skipped).");
  auto options = std::make_shared<MigrateOptions>();
  migrate->add_option("--from", options->from,
                      "The store to copy from: a postgresql:// URL, a SQLite file, or 'local' for the working "
                      "folder's users.db")
      ->required();
  migrate->add_option("--to", options->to, "The store to copy into (the same forms)")->required();
  return {app, [options](Output& out) { return RunMigrate(out, *options); }};
}

}  // namespace vox
