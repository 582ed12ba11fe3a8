// The class-data-sharing archive of the JDBC driver's classes: the install
// step makes it in the Java library directory (krscds, jvmMakeClassArchive),
// and the VM the driver creates maps it when it is there, whole, and made
// from the VM library and jars there are now; otherwise the VM starts as
// without it, saying nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The archive's file name in the Java library directory, and the suffix of
// the file beside it that tells, once the archive was written whole, its
// size and checksum ("<size> <checksum in hex>") and then what it was made
// from (jvmClassArchiveSources).
constexpr char DRV_CLASS_ARCHIVE[] = "kestrune-classes.jsa";
constexpr char DRV_CLASS_ARCHIVE_SIZE[] = ".size";

// The file of the VM library the driver runs with; empty when unknown.
std::string jvmLibraryFile();
// The lines that tell what an archive is made from: "vm <size> <mtime>"
// for the VM library and "jar <size> <mtime>" for each jar in class-path
// order, of the file reached through its links ("<mtime>" in seconds and
// nanoseconds), followed by " link <size> <mtime>" of the path itself when
// it is a link; empty when one is not there.  A hard link, a chmod or a
// reinstall of the same file leaves them as they were.
std::string jvmClassArchiveSources(const char *jvm, const std::vector<std::string> &jars);

// The checksum of a file's bytes (a 64-bit mix of every byte and of the
// length); false when it cannot be read.
bool jvmClassArchiveSum(const char *path, uint64_t *sum);

// Whether the archive may be used with the VM library `jvm` and the jars:
// it has the size and the checksum its size file gives (the VM maps the
// archive without checking it, and a cut or damaged one brings it down), and
// the size file's sources are those of the VM library and the jars now (a
// new VM or another jar makes it stale).
bool jvmClassArchiveFresh(const char *archive, const char *jvm, const std::vector<std::string> &jars);

// The VM options that map the archive of the Java library directory `dir`
// ("" or ending with '/') when it is fresh, with the VM's own notes on an
// archive it turns down switched off; none otherwise.
std::vector<std::string> jvmClassArchiveOptions(const char *dir);

// The install step's work: a child process creates, in an empty working
// directory, a VM as the driver does that writes the archive when it ends,
// and loads the classes a connection takes through the driver's loader over
// the jars of the Java library directory `dir`; once the child wrote it
// whole, the archive and its size file take their places.  0, or 1 when no
// archive was made (an archive that was there stays).
int jvmMakeClassArchive(const char *archive, const char *dir);
