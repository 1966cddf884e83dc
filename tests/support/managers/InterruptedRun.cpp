// Runs one two-step plan through the operation coordinator with the store's operation log, as
// the application does, so that a test can kill this process with SIGKILL in the middle of the
// second step and open the store again afterwards.
//
// usage: interrupted_run STORE STATE SCRIPT RELEASE
//   STATE    the file the plan changes (the file verifier reads it before and after)
//   SCRIPT   a /bin/sh script run as the second step with STATE and RELEASE as its arguments
// Each piece of the plan's output is written to standard output as it comes, so the test knows
// when the second step has started; the final status is printed as "finished: <status>".

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "Core/CommandRunner.h"
#include "Core/Store.h"
#include "Managers/OperationCoordinator.h"
#include "Managers/OperationPlan.h"

namespace {

void writeOut(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

benchloft::Command shell(std::vector<std::string> arguments) {
  benchloft::Command command;
  command.executable = "/bin/sh";
  command.arguments = std::move(arguments);
  command.timeout = 60;
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace benchloft;
  if (argc != 5) {
    std::fputs("usage: interrupted_run STORE STATE SCRIPT RELEASE\n", stderr);
    return 2;
  }
  const std::string state = argv[2];

  auto store = std::make_shared<DataStore>(argv[1]);
  auto log = OperationLog::open(store);
  auto verifier = std::make_shared<FileVerifier>();
  auto runner = std::make_shared<ProcessRunner>(
      ProcessRunner::minimalEnvironment(ProcessRunner::processEnvironment()));
  OperationCoordinator coordinator(runner, {{"file", verifier}}, std::make_shared<SystemClock>(),
                                   "/nonexistent-home", log);

  OperationPlan plan;
  plan.kind = OperationPlan::Kind::upgrade;
  plan.title = "Upgrade tool";
  plan.managerName = "Stand-in";
  plan.scope = "The test's sandbox";
  plan.target = "tool";
  plan.steps = {
      PlanStep::command(shell({"-c", "printf 'step one done\\n'"}), "Prepares."),
      PlanStep::command(shell({argv[3], state, argv[4]}), "Installs 2.0."),
  };
  plan.subject = PlanSubject{"file", "tool", state, "2.0", {}};
  plan.fingerprint = verifier->fingerprint(plan.subject);

  const OperationRecord record =
      coordinator.execute(plan, [](std::string_view piece) { writeOut(piece); });
  writeOut("finished: " + toString(record.status) + "\n");
  return 0;
}
