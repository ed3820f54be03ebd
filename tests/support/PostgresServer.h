/*
 * Runs a throwaway PostgreSQL cluster by calling its command line tools and waiting for each to
 * end. start() must come first: it finds the binaries, then runs initdb, pg_ctl and psql in turn,
 * and later calls rely on the folder and cluster it leaves. SQL goes through psql over the socket,
 * while stopServer() and startServer() take the same cluster down and up again with its data kept.
 * Each command ends in run(), which reduces its result to a bool and, on request, its text.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <unistd.h>

// A PostgreSQL server of the test's own: a fresh cluster in a temporary folder, listening on
// a Unix socket in that folder only (no TCP), trusting local connections. As root, the
// server runs as the `postgres` account, since PostgreSQL refuses to run as root.
class PostgresServer {
public:
    PostgresServer() = default;
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;
    ~PostgresServer() {
        // Immediate mode skips the clean shutdown, as the data is about to be deleted. It must
        // happen here, before the members go and m_dir removes the folder.
        if (m_running)
            pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    }

    // Makes and starts the cluster with a database "corvane". On failure says why.
    bool start(QString *why) {
        m_bin = binFolder();
        if (m_bin.isEmpty()) {
            *why = QStringLiteral("no PostgreSQL server binaries (initdb) installed");
            return false;
        }
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        // A QTemporaryDir is open to its owner only, here root, so the `postgres` account could
        // not even enter it.
        if (::geteuid() == 0) {
            // The server's account must reach its folder.
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ExeOther |
                                                    QFileDevice::ReadOther);
            run(QStringLiteral("/bin/chown"), {QStringLiteral("postgres"), m_dir.path()});
        }
        QString output;
        // `-U postgres` fixes the superuser's name whatever account runs this; psql() uses it as
        // its default role. Encoding and locale are fixed so that text sorts the same on every
        // machine.
        if (!runAsServer(QDir(m_bin).filePath(QStringLiteral("initdb")),
                         {QStringLiteral("-D"), dataFolder(), QStringLiteral("-A"),
                          QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
                          QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                          QStringLiteral("--locale=C")},
                         &output)) {
            *why = QStringLiteral("initdb failed: ") + output;
            return false;
        }
        if (!startServer(&output)) {
            *why = QStringLiteral("the server did not start: ") + output;
            return false;
        }
        // Connects to the `postgres` database, which initdb creates, because `corvane` does not
        // exist yet.
        if (!psql(QStringLiteral("CREATE DATABASE corvane"), QStringLiteral("postgres"),
                  QStringLiteral("postgres"), &output)) {
            *why = QStringLiteral("could not create the database: ") + output;
            return false;
        }
        return true;
    }

    bool stopServer() {
        // Fast mode disconnects open clients instead of waiting for them. If the stop fails,
        // m_running stays true and the destructor tries again.
        m_running = !pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")});
        return !m_running;
    }
    bool startServer(QString *output = nullptr) {
        // `-w` returns only once the server accepts connections, so psql can follow at once. `-k`
        // puts the socket in the temporary folder, and fsync is off because this data need not
        // survive a crash.
        m_running =
            pgCtl({QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-l"),
                   QDir(m_dir.path()).filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
                   QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off "
                                  "-c max_connections=50")
                       .arg(m_dir.path())},
                  output);
        return m_running;
    }

    QString socketFolder() const { return m_dir.path(); }

    // Runs SQL with psql as a role; stops at the first error.
    bool psql(const QString &sql, const QString &role = QStringLiteral("postgres"),
              const QString &database = QStringLiteral("corvane"), QString *output = nullptr) {
        // `-X` ignores the user's psqlrc, and `-A -t` leave bare values without headers or
        // padding, which value() needs. A host that is an absolute path makes libpq use the Unix
        // socket there.
        return run(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                    QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-h"), m_dir.path(), QStringLiteral("-U"), role,
                    QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
                   output);
    }
    bool psqlFile(const QString &file, const QString &role = QStringLiteral("postgres"),
                  QString *output = nullptr, const QString &database = QStringLiteral("corvane")) {
        return run(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_dir.path(),
                    QStringLiteral("-U"), role, QStringLiteral("-d"), database,
                    QStringLiteral("-f"), file},
                   output);
    }
    // One value from a query, trimmed.
    QString value(const QString &sql, const QString &role = QStringLiteral("postgres"),
                  const QString &database = QStringLiteral("corvane")) {
        QString output;
        // When the query fails, the text returned is psql's message, since run() merges the error
        // channel into the output.
        psql(sql, role, database, &output);
        return output.trimmed();
    }

    // A service file naming this server's database, for libpq's service lookup.
    QString writeServiceFile(const QString &service) {
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("pg_service.conf"));
        QFile file(path);
        // Truncating means the file holds one service at a time: a second call replaces the first.
        // No user is named, so libpq takes it from elsewhere.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QStringLiteral("[%1]\nhost=%2\ndbname=corvane\n")
                           .arg(service, m_dir.path())
                           .toUtf8());
        return path;
    }

private:
    static QString binFolder() {
        // Reversed name order tries 16 before 14; a version folder without initdb is passed over.
        for (const auto &version :
             QDir(QStringLiteral("/usr/lib/postgresql"))
                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed)) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return {};
    }
    QString dataFolder() const { return QDir(m_dir.path()).filePath(QStringLiteral("data")); }

    bool pgCtl(QStringList arguments, QString *output = nullptr) {
        // Prepended in reverse, so `stop -m fast` becomes `-D <data> stop -m fast`.
        arguments.prepend(dataFolder());
        arguments.prepend(QStringLiteral("-D"));
        return runAsServer(QDir(m_bin).filePath(QStringLiteral("pg_ctl")), arguments, output);
    }
    bool runAsServer(const QString &program, const QStringList &arguments, QString *output) {
        if (::geteuid() != 0)
            return run(program, arguments, output);
        // The `--` keeps runuser from reading the program's own options, such as `-D`.
        return run(QStringLiteral("runuser"),
                   QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                               QStringLiteral("--"), program} +
                       arguments,
                   output);
    }
    static bool run(const QString &program, const QStringList &arguments,
                    QString *output = nullptr) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // Blocks for up to two minutes; a program that cannot start or overruns this counts as
        // failed.
        const bool finished = process.waitForFinished(120000);
        if (output)
            *output = QString::fromUtf8(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_running = false;
};
