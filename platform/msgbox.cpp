// Message boxes as lines for the start-up's writer, or on the standard error
// stream before there is one.
#include "platform/msgbox.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<PL_MessageBoxWriter> g_writer{nullptr};
}

void PL_SetMessageBoxWriter(PL_MessageBoxWriter writer)
{
    g_writer.store(writer);
}

int PL_MessageBox(void *, const char *text, const char *caption, uint32_t)
{
    caption = caption ? caption : "";
    text = text ? text : "";
    if (PL_MessageBoxWriter writer = g_writer.load()) {
        writer(caption, text);
        return PL_IDOK;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return PL_IDOK;
}
