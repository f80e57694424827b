#pragma once

namespace karvelo::jetimport {

// How far the calling process was confined.
enum class Confinement {
    Confined,    // no file or folder can be opened by name any more, for this process and its children
    Unsupported, // the kernel offers no Landlock (or it is switched off, or hidden): runs as before
    Failed,      // the kernel offers Landlock but refused the confinement
};

// Takes from the calling process (the reader of old files, once its file is open) every right to open,
// create, change or run a file by its name, with Landlock, and where the kernel knows them the rights to
// bind or connect TCP sockets, to reach abstract UNIX sockets and to signal processes outside it. What is
// already open (the old file, the pipes) keeps working. A flaw in the parser then cannot read the user's
// settings, which hold the atlas password. Irrevocable; also sets no_new_privs.
Confinement confineToOpenFiles();

} // namespace karvelo::jetimport
