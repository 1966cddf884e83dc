/*
 * Checks how SFTPFailure::classify turns a finished sftp run into one failure kind with a detail
 * text, and how each kind words its message. A run is its exit status or time-out plus its
 * standard error and standard output. Each case builds a CommandResult, classifies it with
 * "/home/me" as the home folder and compares it with an SFTPFailure made by a named factory, so
 * the tests rely on failures comparing equal. The last test changes the process-wide
 * MachineWording and must put the default back at its end, since the other tests expect the
 * default wording.
 */
#include <gtest/gtest.h>

#include "Inventory/MachineWording.h"
#include "Remote/SFTPFailure.h"

namespace benchloft {
namespace {

// Builds a result for a process that exited with status, leaving the last member false as every
// case here does. Standard error comes before standard output in this helper's parameters, while
// CommandResult takes standard output first.
CommandResult exited(int status, std::string stderrText, std::string stdoutText = {}) {
  return CommandResult{CommandResult::Exited{status}, std::move(stdoutText), std::move(stderrText),
                       false};
}

TEST(SFTPFailureTest, ClassifiesStandardError) {
  using F = SFTPFailure;
  // Expected detail for every run where the connection only closed or reset before sign-in,
  // whatever host and port standard error names.
  const std::string closed =
      "the server closed the connection before the sign-in finished. After failed attempts some "
      "servers refuse new connections for a few seconds: wait and try again.";
  struct Case {
    std::string label;
    CommandResult result;
    SFTPFailure expected;
  };
  // The expectations fix which line wins. A changed-key warning beats the verification failure
  // printed with it, and a verification failure alone means an unknown host. An echoed "sftp>"
  // line is never the detail, and an empty standard error falls back to the exit code. Errors
  // about local programs or files get a prefix naming the local machine, and control and format
  // characters in a detail come back as escapes.
  std::vector<Case> cases = {
      {"changed key",
       exited(255,
              "@@@\nWARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nHost key verification "
              "failed.\n"),
       F::hostKeyChanged()},
      {"changed key, other words",
       exited(255, "Host key for web has changed and you have requested strict checking.\n"),
       F::hostKeyChanged()},
      {"unknown host", exited(255, "Host key verification failed.\nConnection closed\n"),
       F::unknownHost()},
      {"sign-in refused", exited(255, "root@127.0.0.1: Permission denied (publickey,password).\n"),
       F::authentication()},
      {"only closed", exited(255, "Connection closed\n\n"), F::unreachable(closed)},
      {"closed by host before sign-in",
       exited(255, "Connection closed by 127.0.0.1 port 2222\r\nConnection closed\n"),
       F::unreachable(closed)},
      {"nothing kept", exited(255, ""), F::other("Exited with code 255")},
      {"refused",
       exited(255, "ssh: connect to host h port 22: Connection refused\nConnection closed\n"),
       F::unreachable("ssh: connect to host h port 22: Connection refused")},
      {"timed out", CommandResult{CommandResult::TimedOut{}, "", "", false},
       F::unreachable("no answer in time.")},
      {"timed out, refused",
       CommandResult{CommandResult::TimedOut{}, "", "Connection refused\n", false},
       F::unreachable("Connection refused")},
      {"not found", exited(1, "Couldn't stat remote file: No such file or directory\n"),
       F::notFound("Couldn't stat remote file: No such file or directory")},
      {"home redacted", exited(1, "File \"/home/me/x\" not found.\n"),
       F::notFound("File \"~/x\" not found.")},
      {"echo never the detail", exited(1, "remote rename: Permission denied\nsftp> ls -lan\n"),
       F::denied("remote rename: Permission denied")},
      {"local folder missing",
       exited(1, "open local \"/home/me/missing/x\": No such file or directory\n"),
       F::other("This Mac could not use the local file: open local \"~/missing/x\": No such file "
                "or directory")},
      // OpenSSH 9.2 when the server closes the connection before the key exchange.
      {"closed before the key exchange",
       exited(255,
              "kex_exchange_identification: Connection closed by remote host\r\n"
              "Connection closed by 127.0.0.1 port 2224\r\nConnection closed\n"),
       F::unreachable(closed)},
      {"reset before the key exchange",
       exited(255,
              "kex_exchange_identification: read: Connection reset by peer\r\n"
              "Connection reset by 127.0.0.1 port 2224\r\nConnection closed\n"),
       F::unreachable(closed)},
      // sftp could not start ssh or the server program: a fault of this machine.
      {"local program missing",
       exited(255, "exec: /usr/bin/ssh: No such file or directory\nConnection closed\n"),
       F::other("This Mac could not start a program that sftp needs: exec: /usr/bin/ssh: No "
                "such file or directory")},
      {"detail escaped", exited(1, "remote open: Failure \x1b[2J\xE2\x80\xAE\n"),
       F::other("remote open: Failure \\e[2J\\u{202E}")},
      {"launch failed",
       CommandResult::launchFailed(
           "The password for this server is not available in this session. Connect to it again."),
       F::other("Could not start: The password for this server is not available in this session. "
                "Connect to it again.")},
  };
  // Paths under "/home/me" show as "~" in the detail, as the redacted cases expect; the label
  // names a failing case.
  for (const auto& c : cases)
    EXPECT_EQ(SFTPFailure::classify(c.result, "/home/me"), c.expected) << c.label;
}

TEST(SFTPFailureTest, StandardOutputNeverDecides) {
  // Server-chosen names sit on standard output; a file named like an OpenSSH error must not
  // turn a time-out into an unknown host.
  CommandResult result{CommandResult::TimedOut{},
                       "-rw-r--r-- 1 0 0 0 Mar  4 09:15 Host key verification failed\n"
                       "REMOTE HOST IDENTIFICATION HAS CHANGED\nPermission denied (x)\n",
                       "", false};
  // Only standard error is read: it is empty here, so the time-out keeps its fixed detail although
  // standard output matches patterns from the first test.
  EXPECT_EQ(SFTPFailure::classify(result, "/home/me"),
            SFTPFailure::unreachable("no answer in time."));
}

TEST(SFTPFailureTest, Messages) {
  // Each kind puts a fixed phrase before its detail, except invalid, whose text is the whole
  // message.
  EXPECT_EQ(SFTPFailure::denied("remote rename: Permission denied").message(),
            "The server did not allow it: remote rename: Permission denied");
  EXPECT_EQ(SFTPFailure::unreachable("x").message(), "Could not reach the server: x");
  EXPECT_EQ(SFTPFailure::notFound("x").message(), "Not found on the server: x");
  EXPECT_EQ(SFTPFailure::invalid("Bad.").message(), "Bad.");
  // Only the command that removes the saved key is checked in the changed-key message, not its
  // full text.
  EXPECT_NE(SFTPFailure::hostKeyChanged().message().find("ssh-keygen -R <host>"),
            std::string::npos);
  EXPECT_EQ(SFTPFailure::authentication().message(),
            "The server refused the sign-in. Check the user, the key or the password.");
}

// The messages that name the machine say what it is: a Mac, or a computer of another system.
TEST(SFTPFailureTest, MessagesNameTheMachineAsItIs) {
  struct Case {
    MachineWording wording;
    const char* unknownHost;
    const char* launch;
  };
  // The default wording and one with other nouns; both the fixed unknown-host message and the
  // prefix classify adds to a local launch failure follow the current wording.
  const Case cases[] = {
      {MachineWording{},
       "This Mac has no saved key for that server yet, so its identity cannot be checked.",
       "This Mac could not start a program that sftp needs: exec: /usr/bin/ssh: No such file or "
       "directory"},
      {MachineWording{"computer", "Computer", "Debian GNU/Linux"},
       "This computer has no saved key for that server yet, so its identity cannot be checked.",
       "This computer could not start a program that sftp needs: exec: /usr/bin/ssh: No such "
       "file or directory"},
  };
  for (const auto& c : cases) {
    // setCurrent changes state read by every later call, not only by this test.
    MachineWording::setCurrent(c.wording);
    EXPECT_EQ(SFTPFailure::unknownHost().message(), c.unknownHost);
    EXPECT_EQ(SFTPFailure::classify(
                  exited(255, "exec: /usr/bin/ssh: No such file or directory\nConnection closed\n"),
                  "/home/me")
                  .message(),
              c.launch);
  }
  // Restores the default wording so tests run after this one see the messages they expect.
  MachineWording::setCurrent(MachineWording{});
}

}  // namespace
}  // namespace benchloft
