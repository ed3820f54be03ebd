#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A private folder per test, removed afterwards.
class TempDir {
public:
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
