#pragma once

#include <QString>

namespace karvelo::atlas {

// A file or a link (even a dangling one) at path.
bool occupied(const QString& path);

// An unused hidden name beside target, for what is being written until it is complete.
QString temporaryBeside(const QString& target);

// Gives the complete file or folder at from the name to, atomically, and never over anything already at
// to. false when to is taken or the rename failed.
bool placeNoReplace(const QString& from, const QString& to);

// Makes a rename in path's folder durable.
void syncFolderOf(const QString& path);

// What is being written under a temporary name: removed (a database with its journal, a folder with
// everything in it) unless it was put in place.
class Scratch {
public:
    enum class Kind { Database, Folder };
    Scratch(QString path, Kind kind) : m_path(std::move(path)), m_kind(kind) {}
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    Kind m_kind;
    bool m_kept = false;
};

} // namespace karvelo::atlas
