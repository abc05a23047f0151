#include "frontend/qt/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <optional>

namespace tesora {
namespace {

QStringList g_messages;

void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_messages << message;
}

// Sets or unsets an environment variable for one test and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }

 private:
  void Set(const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name_, *value);
    } else {
      qunsetenv(name_);
    }
  }
  const char* name_;
  std::optional<QByteArray> old_;
};

// Outside a login (no XDG_RUNTIME_DIR, or an empty one) the program gives Qt
// a private folder in TMPDIR, which Qt takes without a warning, and removes
// it at the end.
TEST(RuntimeFolderTest, MadeWhereTheSessionGivesNone) {
  for (const std::optional<QByteArray>& session : {std::optional<QByteArray>(), {QByteArray()}}) {
    SCOPED_TRACE(session ? "empty" : "unset");
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ScopedVariable tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    ScopedVariable runtime("XDG_RUNTIME_DIR", session);
    QString made;
    {
      RuntimeFolder folder;
      made = folder.made();
      ASSERT_FALSE(made.isEmpty());
      EXPECT_EQ(QFileInfo(made).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
      EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(made));
      struct stat st {};
      ASSERT_EQ(lstat(QFile::encodeName(made).constData(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, geteuid());

      g_messages.clear();
      QtMessageHandler old = qInstallMessageHandler(Collect);
      const QString location = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
      qInstallMessageHandler(old);
      EXPECT_EQ(location, made);
      EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
  }
}

// The session's folder is left as it is.
TEST(RuntimeFolderTest, TheSessionsFolderIsKept) {
  ScopedVariable runtime("XDG_RUNTIME_DIR", QByteArray("/run/user/4242"));
  RuntimeFolder folder;
  EXPECT_TRUE(folder.made().isEmpty());
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/4242"));
}

}  // namespace
}  // namespace tesora
