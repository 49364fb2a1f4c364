#include "platform/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/console.h"

namespace qel {
namespace {

// Puts fd in place of stdin for the life of the object.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(dup(0)) { dup2(fd, 0); }
  ~StdinFrom() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

bool IsCooked(int fd) {
  termios settings;
  return tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) != 0 &&
         (settings.c_lflag & ECHO) != 0;
}

TEST(ReadKeyNoEcho, FromTheQueueAfterFlushingTheQuestion) {
  std::string out;
  ConsoleStartForTest(&out, false, false);
  KeysFromQueue("yN");
  WriteText("Overwrite (y/n)? ");
  EXPECT_EQ(ReadKeyNoEcho(), 'y');
  EXPECT_EQ(out, "Overwrite (y/n)? ");
  EXPECT_EQ(ReadKeyNoEcho(), 'N');
  EXPECT_EQ(ReadKeyNoEcho(), 0);  // an empty queue is the end of input
  KeysFromHost();
  std::string scratch;
  ConsoleStartForTest(&scratch, false, false);
}

TEST(ReadKeyNoEcho, FromAPipeOneByteThenEndOfInput) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "yn", 2), 2);
  close(ends[1]);
  {
    StdinFrom input(ends[0]);
    EXPECT_EQ(ReadKeyNoEcho(), 'y');
    EXPECT_EQ(ReadKeyNoEcho(), 'n');
    EXPECT_EQ(ReadKeyNoEcho(), 0);
  }
  close(ends[0]);
}

// "yes |" gives "y\n" per question: the line ends are no answers. On a terminal Enter stays a
// key (no), which the terminal test shows.
TEST(ReadKeyNoEcho, FromAPipeLineEndsAreSkipped) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "y\ny\r\nn\n\n", 9), 9);
  close(ends[1]);
  {
    StdinFrom input(ends[0]);
    EXPECT_EQ(ReadKeyNoEcho(), 'y');
    EXPECT_EQ(ReadKeyNoEcho(), 'y');
    EXPECT_EQ(ReadKeyNoEcho(), 'n');
    EXPECT_EQ(ReadKeyNoEcho(), 0);  // only line ends left: the end of input
  }
  close(ends[0]);
}

// Waits (bounded) until the terminal is in raw mode.
void AwaitRaw(int slave) {
  for (int i = 0; i < 500 && IsCooked(slave); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(ReadKeyNoEcho, OnATerminalSequencesGiveNoCharacterAndSettingsComeBack) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  {
    StdinFrom input(slave);
    struct Case {
      std::string typed;
      uint8_t key;
    };
    const Case cases[] = {{"\x1B[A", 0}, {"y", 'y'}, {"\xC3\xBC", 0}, {"n", 'n'}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.typed));
      std::thread typist([&] {  // types once the key is awaited, as a user does
        AwaitRaw(slave);
        EXPECT_EQ(write(master, c.typed.data(), c.typed.size()),
                  static_cast<ssize_t>(c.typed.size()));
      });
      EXPECT_EQ(ReadKeyNoEcho(), c.key);
      typist.join();
      EXPECT_TRUE(IsCooked(0));
      char echoed[16];
      EXPECT_LE(read(master, echoed, sizeof echoed), 0) << "the key was echoed";
    }
  }
  close(master);
  close(slave);
}

TEST(ReadKeyNoEcho, TerminalIsRestoredWhenTerminatedWhileWaiting) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, 0);
    ReadKeyNoEcho();
    _exit(0);
  }
  AwaitRaw(slave);
  EXPECT_FALSE(IsCooked(slave));
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(IsCooked(slave));
  close(master);
  close(slave);
}

}  // namespace
}  // namespace qel
