#include "frontend/qt/runtime_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

namespace tesora {

namespace {
constexpr char kVariable[] = "XDG_RUNTIME_DIR";
}  // namespace

RuntimeFolder::RuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty(kVariable)) return;
  // In TMPDIR, or /tmp; QTemporaryDir makes it with mkdtemp's rights (0700).
  auto folder =
      std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tesora-runtime-XXXXXX"));
  if (!folder->isValid()) return;  // Qt falls back to its own folder, and says so
  qputenv(kVariable, QFile::encodeName(folder->path()));
  folder_ = std::move(folder);
}

RuntimeFolder::~RuntimeFolder() {
  if (folder_) qunsetenv(kVariable);
}

QString RuntimeFolder::made() const {
  return folder_ ? folder_->path() : QString();
}

}  // namespace tesora
