#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

// Tests that need a filesystem of their own (a small one that fills up, one mounted read-only)
// run again in a child process with a private mount namespace, where their mounts are seen by
// no one else and vanish with the child. Permission bits stop no write of root's, so such a
// mount is the one real means when the tests run as root, as they do in CI.
inline bool inPrivateMounts() {
    return qEnvironmentVariableIsSet("CORVANE_PRIVATE_MOUNTS");
}

// Runs the current test again under `unshare --mount` and expects it to pass there.
inline void runInPrivateMounts() {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_PRIVATE_MOUNTS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// A tmpfs mounted on a folder for as long as the object lives.
class TmpfsMount final {
public:
    TmpfsMount(const QString &folder, const char *options)
        : m_folder(QFile::encodeName(folder)) {
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options) == 0;
    }
    ~TmpfsMount() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Makes the mount at or the bind of folder read-only.
inline bool remountReadOnly(const QString &folder) {
    const QByteArray native = QFile::encodeName(folder);
    return ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                   nullptr) == 0;
}

inline bool bindMount(const QString &from, const QString &to) {
    return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr,
                   MS_BIND, nullptr) == 0;
}
