// krscds: makes the class-data-sharing archive of the JDBC driver's classes
// that the driver's VM maps (scripts/install.sh runs it when it lays out the
// Java library directory).
//   krscds <archive file> <Java library directory>
// Exits 0 once the archive is written, non-zero when it could not be made
// (among others when no class of the directory's jars could be loaded).
#include "drv_jdbc/vm/j-cds.h"
#include "drv_jdbc/vm/j-libjvm.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: krscds <archive file> <Java library directory>\n");
        return 2;
    }
    std::string why;
    if (!jvmLoadLibrary(&why)) {
        std::fprintf(stderr, "krscds: %s\n", why.c_str());
        return 1;
    }
    std::string dir = argv[2];
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    if (jvmMakeClassArchive(argv[1], dir.c_str()) != 0) {
        std::fprintf(stderr, "krscds: no class archive was made from the jars of %s\n", argv[2]);
        return 1;
    }
    return 0;
}
