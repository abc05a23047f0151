// EnvBed: what the suite that every Env passes (env_test.cc) needs besides
// the Env it tests: a folder of the test's own, and a way to make and read
// files there without that Env. Each platform's own Env test gives the bed of
// its real file system (RealEnvBed: posix_env_test.cc, win32_env_test.cc);
// env_test.cc gives FakeEnv's.
//
//   std::unique_ptr<EnvBed> bed = RealEnvBed();
//   bed->Put(bed->Path("t.ini"), "old");
//   Status s = bed->env()->Remove(bed->Path("t.ini"));
//   EXPECT_FALSE(bed->Exists(bed->Path("t.ini")));
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/testing/fake_env.h"

namespace tesora {

class EnvBed {
 public:
  EnvBed() = default;
  EnvBed(const EnvBed&) = delete;
  EnvBed& operator=(const EnvBed&) = delete;
  virtual ~EnvBed() = default;

  // The Env under test.
  virtual Env* env() = 0;
  // The test's folder, empty at first, without a separator at its end.
  virtual const std::string& folder() const = 0;
  // `name` ('/' between folders) below folder(), in the platform's form.
  std::string Path(std::string_view name) const {
    return folder() + Env::kSeparator + FakePath(name);
  }

  // Creates or replaces the file with exactly these bytes.
  virtual void Put(const std::string& path, const std::string& bytes) = 0;
  // The file's bytes; "" when there is none.
  virtual std::string Slurp(const std::string& path) = 0;
  // True when a file, a folder or a link (a dangling one too) has the name.
  virtual bool Exists(const std::string& path) = 0;
  virtual void MakeFolder(const std::string& path) = 0;
  // Gives the file `existing` the second name `name`. False where the
  // system cannot here: the test leaves out what needs it.
  virtual bool MakeHardLink(const std::string& existing, const std::string& name) = 0;
  // A symbolic link at `link` to `target` (a relative one from the link's
  // folder). False where the system cannot make one here (Windows without
  // the right, Wine): the test leaves out what needs it.
  virtual bool MakeSymlink(const std::string& target, const std::string& link) = 0;
};

// Env::Default() in a fresh folder of the real file system, removed when the
// bed goes. Defined by the platform's own Env test.
std::unique_ptr<EnvBed> RealEnvBed();

}  // namespace tesora
