// The starter panel's tests run inside one QApplication on the offscreen
// platform, with HOME and the XDG folders in a temporary folder for the whole
// run, so that neither Qt nor fontconfig touches the user's own files.
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <string>

#include "vp/testing/scoped_test_home.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const vp::testing::ScopedTestHome process_home;
  const std::string runtime = process_home.Path("runtime");
  if (::mkdir(runtime.c_str(), 0700) == 0) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
