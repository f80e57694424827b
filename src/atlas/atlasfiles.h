#pragma once

#include <QString>

namespace karvelo::atlas {

// A file or a link (even a dangling one) at path.
bool occupied(const QString& path);

// An unused hidden name beside target, for what is being written until it is complete:
// ".NAME.yapiliyor-XXXXXXXX", XXXXXXXX random, so that nobody can plant a link there in advance. The
// one who writes there must still create it exclusively (Database::Create does, and so does mkdir).
QString temporaryBeside(const QString& target);

// Gives the complete file or folder at from the name to, atomically, and never over anything already at
// to. false when to is taken or the rename failed.
bool placeNoReplace(const QString& from, const QString& to);

// Makes a rename in path's folder durable.
void syncFolderOf(const QString& path);

// What is being written under a temporary name: removed (a database with its journal, a folder with
// everything in it) unless it was put in place.
//
// A run killed outright (SIGKILL, a power cut) cannot remove its own. So every Scratch holds a shared
// lock on its folder for as long as it lives, and the one that finds nobody else there (an exclusive
// lock) knows that whatever carries this program's temporary names in that folder is left from a run
// that is gone: it removes those first. Only names of that exact form, owned by this user, never
// through a link.
class Scratch {
public:
    enum class Kind { Database, Folder };
    Scratch(QString path, Kind kind);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    Kind m_kind;
    bool m_kept = false;
    int m_folderLock = -1;
};

// Removes leftovers of this program's temporary names in folder (see Scratch), sparing keep.
// Returns how many it removed. Only call it while nobody else writes there.
int removeLeftovers(const QString& folder, const QString& keep = {});

} // namespace karvelo::atlas
