/*
 * Helpers for tests that run their own binary again: SelfPath finds it through /proc, RunCaptured
 * runs a shell command and gathers its output, and NotTheFrameworks strips Google Test's own lines
 * from that output.
 */
#include "tests/common/child_run.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

std::string SelfPath()
{
    char self[4096];
    // readlink adds no NUL; one byte is kept spare and the length it answers builds the string.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    return std::string(self, static_cast<size_t>(n));
}

int RunCaptured(const std::string &cmd, std::string *out)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, got);
    return pclose(p);
}

std::string NotTheFrameworks(const std::string &out)
{
    std::istringstream in(out);
    std::string rest;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("Running main() from ", 0) == 0 || line.rfind("Note: Google Test filter", 0) == 0)
            continue;
        bool framework = false;
        for (const char *tag : {"[==========]", "[----------]", "[ RUN      ]", "[       OK ]", "[  PASSED  ]"})
            framework = framework || line.rfind(tag, 0) == 0;
        if (!framework)
            rest += line + "\n";
    }
    return rest;
}
