#pragma once
// The one QCoreApplication of the test process, made on first use: the shared
// test main does not make one, and other tests may already have.
#include <QCoreApplication>

namespace talvex::testing_support {

inline void ensure_qt_app() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "talvex_tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);  // lives as long as the process
}

}  // namespace talvex::testing_support
