#pragma once
// Runs this test program again as a child, with a filter and environment,
// so the vault meets a Secret Service that exists only for that child.
#include <QProcess>
#include <QStringList>

#include <string>

namespace talvex::testing_support {

struct ChildRun {
  int exit_code = -1;
  std::string output;
};

inline ChildRun run_child(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                          int timeout_ms = 90000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  ChildRun r;
  if (!p.waitForStarted(10000)) {
    r.output = "could not start " + program.toStdString();
    return r;
  }
  if (!p.waitForFinished(timeout_ms)) {
    p.kill();
    p.waitForFinished(5000);
    r.output = "timed out: " + p.readAll().toStdString();
    return r;
  }
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.output = p.readAll().toStdString();
  return r;
}

}  // namespace talvex::testing_support
