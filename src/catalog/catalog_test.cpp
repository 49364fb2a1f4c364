// The catalogue run in this process, where the platform's reads can be made to fail.
#include "catalog/catalog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/faults.h"
#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Runs the catalogue with stdout and stderr sent to files of dir; the exit status.
int CaptureRun(const TempDir& dir, const CatalogRequestRecord& request, std::string& out,
               std::string& err) {
  fflush(stdout);
  const int savedOut = dup(1), savedErr = dup(2);
  const int outFd = open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errFd = open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(outFd, 1);
  dup2(errFd, 2);
  const int status = RunCatalog(request);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  for (const int fd : {savedOut, savedErr, outFd, errFd}) close(fd);
  out = ReadFileBytes(dir.File("out.txt"));
  err = ReadFileBytes(dir.File("err.txt"));
  return status;
}

// A read the system fails is a failure of the run (exit 1, the file named with the reason),
// not a fact of the file: no record says it is not valid.
TEST(CatalogRun, AReadTheSystemFailsIsNoRecordButAFailure) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("pics").c_str(), 0755), 0);
  ASSERT_TRUE(WriteBytesFile(dir.File("pics/a.gif"), GifFile("89a", 3, 2, 0x80)));
  for (const CatalogFormat format : {CatalogFormat::Json, CatalogFormat::Sqlite}) {
    SCOPED_TRACE(static_cast<int>(format));
    CatalogRequestRecord request;
    request.Format = format;
    request.SqliteFile = dir.File("c.db");
    request.Paths = {dir.File("pics")};
    request.Jobs = 2;
    FailFrom(Operation::Read, 1, EIO);
    std::string out, err;
    const int status = CaptureRun(dir, request, out, err);
    ClearFaults();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("cannot read \"" + dir.File("pics/a.gif") + "\": Input/output error."),
              std::string::npos)
        << err;
  }
}

}  // namespace
}  // namespace qel
