// The log's writer: format expansion, the per-sink line with its prefix, and
// the standard-error path used while no sink was ever made.
#include "util/log.h"
#include "util/log_ring.h"
#include "platform/sysinfo.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace {

// Indexed by a level already clamped to 0..7, so every lookup stays inside the table.
const char *const kLevelNames[8] = {"EMERG", "ALERT",  "CRIT", "ERROR",
                                    "WARNING", "NOTICE", "INFO", "DEBUG"};

// Levels written to stderr while the ring was never initialised.
int g_stderrLevel = LOG_LEVEL_WARNING;

int clampLevel(int level)
{
    // Out-of-range levels are pinned rather than rejected: -3 gives 0 (EMERG) and 9 gives 7
    // (DEBUG), which keeps the index valid for kLevelNames and for a sink's eight masks.
    return level < 0 ? 0 : (level > 7 ? 7 : level);
}

// Copies text to out, doubling each '%' so that vsnprintf prints it as it
// is; stops before stop without splitting a pair.  False when cut.
bool appendLiteral(char *&out, char *stop, const char *text)
{
    // out moves by reference, so the caller continues where the copy ended; a '%' that cannot fit
    // as its pair is left out entirely, so the buffer never ends in a lone '%' that vsnprintf
    // would read as a conversion.
    for (; *text != '\0'; ++text) {
        size_t need = (*text == '%') ? 2 : 1;
        if (static_cast<size_t>(stop - out) < need)
            return false;
        *out++ = *text;
        if (need == 2)
            *out++ = '%';
    }
    return true;
}

// Length of the printf conversion that starts at f[0] == '%', or 0 when it
// is not complete before the end of the format or its first newline.
size_t conversionLength(const char *f)
{
    // Flags, width, precision and length letters; the first character outside this set is taken as
    // the conversion letter. For "%-08ld", n passes '-', '0', '8' and 'l' and stops at 'd' with n
    // = 5, so the length is 6.
    static const char kInner[] = "-+ #0'123456789.*hlLqjzt";
    size_t n = 1;
    while (f[n] != '\0' && strchr(kInner, f[n]) != nullptr)
        ++n;
    // A conversion cut off by the end of the format or by a newline has no letter; the 0 makes the
    // caller print the '%' as text.
    if (f[n] == '\0' || f[n] == '\n')
        return 0;
    return n + 1;
}

// Appends a formatted piece to the line buffer, keeping room for the NUL.
__attribute__((format(printf, 3, 4)))
void appendf(char *buf, size_t &len, const char *format, ...)
{
    // With len at LOG_LINE_SIZE - 1 only the NUL fits, so nothing more is formatted.
    if (len + 1 >= LOG_LINE_SIZE)
        return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf + len, LOG_LINE_SIZE - len, format, args);
    va_end(args);
    if (n > 0)
        len += static_cast<size_t>(n);
    // vsnprintf answers the length it wanted, not what it wrote: with len 2040 and a 20-byte
    // piece, len would become 2060 and is pulled back to 2047, the index of the NUL.
    if (len > LOG_LINE_SIZE - 1)
        len = LOG_LINE_SIZE - 1;
}

struct LocalNow {
    struct tm tm;
    unsigned month, day, year, hour, minute, second;
};

LocalNow readLocalTime()
{
    // Zero-filled so that a failed localtime_r leaves every field 0 instead of garbage.
    LocalNow now = {};
    time_t t = time(nullptr);
    if (localtime_r(&t, &now.tm) != nullptr) {
        now.month = static_cast<unsigned>(now.tm.tm_mon + 1);
        now.day = static_cast<unsigned>(now.tm.tm_mday);
        now.year = static_cast<unsigned>(now.tm.tm_year + 1900);
        now.hour = static_cast<unsigned>(now.tm.tm_hour);
        now.minute = static_cast<unsigned>(now.tm.tm_min);
        now.second = static_cast<unsigned>(now.tm.tm_sec);
    }
    return now;
}

// Builds the sink's line prefix in buf; returns its length.
size_t buildPrefix(const LogSink *sink, const LocalNow &now, int level,
                   const char *file, int line, char *buf)
{
    size_t len = 0;
    buf[0] = '\0';
    uint32_t style = sink->style;
    if (style & LOG_STYLE_TIME) {
        if (style & LOG_STYLE_DATE)
            appendf(buf, len, "%02u:%02u:%02u ", now.hour, now.minute, now.second);
        else
            appendf(buf, len, "%02u/%02u/%04u %02u:%02u:%02u ", now.month, now.day,
                    now.year, now.hour, now.minute, now.second);
    }
    if (style & LOG_STYLE_LEVEL)
        appendf(buf, len, "%s ", kLevelNames[level]);
    if (style & LOG_STYLE_PROGRAM)
        appendf(buf, len, "%s ", LOG_ProgramName());
    if ((style & LOG_STYLE_POSITION) && file != nullptr)
        appendf(buf, len, "(%s:%d) ", file, line);
    // Turns the trailing blank into ": ", so "INFO " becomes "INFO: ". It needs one spare byte,
    // and a prefix holding only a time stamp keeps its plain blank.
    if (len > 0 && len + 1 < LOG_LINE_SIZE &&
        (style & (LOG_STYLE_LEVEL | LOG_STYLE_PROGRAM | LOG_STYLE_POSITION))) {
        buf[len - 1] = ':';
        buf[len++] = ' ';
        buf[len] = '\0';
    }
    return len;
}

// Keeps the caller's errno whatever the log does in between.
struct ErrnoKeeper {
    // Captured when LOG_Write begins and written back when it returns, so neither sink callbacks
    // nor stdio calls change the caller's errno.
    int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

} // namespace

const char *LOG_LevelName(int level)
{
    return kLevelNames[clampLevel(level)];
}

int LOG_SetStderrLevel(int level)
{
    int previous = g_stderrLevel;
    g_stderrLevel = clampLevel(level);
    return previous;
}

const char *LOG_ProgramName()
{
    return PL_ProgramName();
}

char *STR_CopyEnd(char *destination, const char *source)
{
    if (source == nullptr)
        source = "";
    size_t len = strlen(source);
    memcpy(destination, source, len + 1);
    return destination + len;
}

const char *LOG_ErrnoText(int errnum)
{
    // strerrordesc_np answers null for a number it does not know, and negative numbers are not
    // passed to it.
    const char *text = errnum >= 0 ? strerrordesc_np(errnum) : nullptr;
    if (text != nullptr)
        return text;
    static thread_local char unknown[40];
    snprintf(unknown, sizeof unknown, "Unknown error %u", static_cast<unsigned>(errnum));
    return unknown;
}

char *LOG_ExpandFormat(const char *format, char *buffer, size_t size, int errnum,
                       const char *file, int line)
{
    if (buffer == nullptr || size == 0)
        return buffer;
    if (size == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    char *out = buffer;
    // Two bytes are held back so that the '\n' and the NUL written after the loop always fit: with
    // size 10, at most 8 format bytes are copied.
    char *const stop = buffer + (size - 2);
    const char *f = format != nullptr ? format : "";
    // Everything from the first newline on is dropped; each message becomes exactly one line.
    while (*f != '\0' && *f != '\n') {
        if (*f != '%') {
            if (out == stop)
                break;
            *out++ = *f++;
            continue;
        }
        char c = f[1];
        // vsnprintf knows nothing of %F, %L and %m, so they are replaced here with literal text in
        // which any '%' is doubled, meaning a file name with a '%' cannot start a conversion.
        if (c == 'F' || c == 'L' || c == 'm') {
            char number[16] = {};
            const char *text = "";
            if (c == 'F') {
                text = file != nullptr ? file : "";
            } else if (c == 'L') {
                // number was zeroed and to_chars is given one byte less, so the digits always end
                // in a NUL.
                std::to_chars(number, number + sizeof number - 1, line);
                text = number;
            } else {
                text = LOG_ErrnoText(errnum);
            }
            f += 2;
            if (!appendLiteral(out, stop, text))
                break;
            continue;
        }
        if (c == '%') {
            if (stop - out < 2)
                break;
            *out++ = '%';
            *out++ = '%';
            f += 2;
            continue;
        }
        size_t n = conversionLength(f);
        if (n == 0) {
            // A '%' that starts no complete conversion is printed as it is.
            if (!appendLiteral(out, stop, "%"))
                break;
            ++f;
            continue;
        }
        // A conversion that does not fit whole ends the copy, because half a specifier would
        // misformat.
        if (static_cast<size_t>(stop - out) < n)
            break;
        memcpy(out, f, n);
        out += n;
        f += n;
    }
    *out++ = '\n';
    *out = '\0';
    return out;
}

int LOG_Write(int level, const char *file, int line, uint32_t category,
              const char *format, va_list args)
{
    ErrnoKeeper keep;
    // Read before any call that could change errno, so %m reports the caller's error.
    const int errnum = keep.saved;
    char expanded[LOG_LINE_SIZE];
    char buf[LOG_LINE_SIZE];
    level = clampLevel(level);

    // Held for the whole walk so that no sink can be unlinked or freed by another thread while it
    // is being written to.
    LogRingGuard guard;
    // A null next means the ring was never set up; once LOG_OpenRing or LOG_NewSink has run, next
    // points at least to the sentinel and lines no sink takes are dropped.
    if (g_logRing.next == nullptr) {
        if (level > g_stderrLevel)
            return 0;
        LOG_ExpandFormat(format, expanded, sizeof expanded, errnum, file, line);
        va_list ap;
        va_copy(ap, args);
        vsnprintf(buf, sizeof buf, expanded, ap);
        va_end(ap);
        fputs(buf, stderr);
        fflush(stderr);
        return 0;
    }

    // The clock is read once, and only when a sink that takes the message
    // shows the date or time.
    LocalNow now = {};
    bool haveNow = false;
    bool haveExpanded = false;
    for (LogSink *sink = g_logRing.next; sink != &g_logRing;) {
        LogSink *next = sink->next;  // a callback may close its own sink
        // Category 0 passes every sink; otherwise the sink's mask for this level has to share a
        // bit with the category.
        if (category != 0 && (sink->masks[level] & category) == 0) {
            sink = next;
            continue;
        }
        if (!haveNow && (sink->style & (LOG_STYLE_DATE | LOG_STYLE_TIME))) {
            now = readLocalTime();
            haveNow = true;
        }
        // month starts at 0, so a sink's first line is always preceded by a date line; after that,
        // one is written only when the day changes.
        if ((sink->style & LOG_STYLE_DATE) &&
            (sink->day != now.day || sink->month != now.month || sink->year != now.year)) {
            if (strftime(buf, sizeof buf, "\n\t\t%a %b %d %Y\n", &now.tm) > 0 &&
                sink->write != nullptr)
                sink->write(sink, level, buf);
            sink->month = now.month;
            sink->day = now.day;
            sink->year = now.year;
        }
        // The prefix overwrites buf, which is free once the date line has been handed to the sink.
        size_t plen = buildPrefix(sink, now, level, file, line, buf);
        if (!haveExpanded) {
            // Expanded at most once; every sink shares the result because file, line and errno are
            // the same for all of them.
            LOG_ExpandFormat(format, expanded, sizeof expanded, errnum, file, line);
            haveExpanded = true;
        }
        va_list ap;
        // vsnprintf consumes its list, so each sink formats from a fresh copy of args.
        va_copy(ap, args);
        vsnprintf(buf + plen, sizeof buf - plen, expanded, ap);
        va_end(ap);
        if (sink->write != nullptr)
            sink->write(sink, level, buf);
        sink = next;
    }
    return 0;
}

int LOG_Printf(int level, const char *file, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LOG_Write(level, file, line, LOG_CATEGORY_DEFAULT, format, args);
    va_end(args);
    return 0;
}

int LOG_PrintfMask(int level, const char *file, int line, uint32_t category,
                   const char *format, ...)
{
    va_list args;
    va_start(args, format);
    LOG_Write(level, file, line, category, format, args);
    va_end(args);
    return 0;
}

// Builds the level shortcuts; these carry no source file, so they get no position and %F is empty.
#define KRS_LOG_SHORT_FORM(name, level)                                          \
    int name(const char *format, ...)                                            \
    {                                                                            \
        va_list args;                                                            \
        va_start(args, format);                                                  \
        LOG_Write(level, nullptr, 0, LOG_CATEGORY_DEFAULT, format, args);        \
        va_end(args);                                                            \
        return 0;                                                                \
    }

KRS_LOG_SHORT_FORM(LOG_Error, LOG_LEVEL_ERROR)
KRS_LOG_SHORT_FORM(LOG_Warning, LOG_LEVEL_WARNING)
KRS_LOG_SHORT_FORM(LOG_Info, LOG_LEVEL_INFO)
KRS_LOG_SHORT_FORM(LOG_Debug, LOG_LEVEL_DEBUG)
