// The runtime folder that Qt looks up at every start, where the session gives
// none.
//
// A desktop login gives each user a private runtime folder in XDG_RUNTIME_DIR.
// Started outside such a login (a terminal of `su`, an ssh session without a
// login manager, a container, a virtual X server), Qt says "QStandardPaths:
// XDG_RUNTIME_DIR not set" on standard error and takes a folder of a fixed
// name in /tmp. The program keeps nothing in a runtime folder, so there it
// gives Qt a new private one (mode 0700, made like any temporary folder, so no
// other user can have made it first), removed when the program ends.
//
//   tesora::RuntimeFolder runtime;   // before the QApplication, outliving it
//   QApplication app(argc, argv);
#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

namespace tesora {

class RuntimeFolder {
 public:
  // Makes the folder and sets XDG_RUNTIME_DIR to it when XDG_RUNTIME_DIR is
  // unset or empty; otherwise, or when no folder can be made, leaves it.
  RuntimeFolder();
  // Removes the folder it made and unsets XDG_RUNTIME_DIR again.
  ~RuntimeFolder();
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  // The folder made; empty when the session gave one or none could be made.
  QString made() const;

 private:
  std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace tesora
