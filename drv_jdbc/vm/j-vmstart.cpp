// The checks made before the driver creates its Java VM: what would make the
// VM's start end the application's process.
#include "drv_jdbc/vm/j-vmstart.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint64_t kMB = 1024 * 1024;

const char kCannotStart[] = "The Java VM cannot be started: ";

// The heap sizes the items set; 0 where none is set (or 0 was given, which
// leaves the size to the VM).
struct HeapSizes {
    uint64_t max = 0, initial = 0, minimum = 0;
    const JvmOptionItem *maxItem = nullptr, *initialItem = nullptr, *minimumItem = nullptr;
};

// Which heap size an item sets, and the text of its size.
enum HeapKind {
    HEAP_NONE,
    HEAP_MAX,
    HEAP_INITIAL_AND_MIN,
    HEAP_INITIAL,
    HEAP_MIN,
};
HeapKind heapKind(const std::string &text, const char **size)
{
    static const struct {
        const char *prefix;
        HeapKind kind;
    } kPrefixes[] = {{"-Xmx", HEAP_MAX},
                     {"-XX:MaxHeapSize=", HEAP_MAX},
                     {"-Xms", HEAP_INITIAL_AND_MIN},
                     {"-XX:InitialHeapSize=", HEAP_INITIAL},
                     {"-XX:MinHeapSize=", HEAP_MIN}};
    for (const auto &p : kPrefixes) {
        const size_t n = strlen(p.prefix);
        if (text.compare(0, n, p.prefix) == 0) {
            *size = text.c_str() + n;
            return p.kind;
        }
    }
    return HEAP_NONE;
}

// Reads the items as the VM does, the last of each kind winning; false when
// an item's size is one the VM refuses with a JNI error.
bool readHeapSizes(const std::vector<JvmOptionItem> &items, HeapSizes *out)
{
    for (const JvmOptionItem &item : items) {
        const char *size = nullptr;
        const HeapKind kind = heapKind(item.text, &size);
        uint64_t bytes = 0;
        if (kind == HEAP_NONE)
            continue;
        if (!jvmParseMemorySize(size, &bytes) || (kind == HEAP_MAX && bytes == 0))
            return false;
        if (kind == HEAP_MAX) {
            out->max = bytes;
            out->maxItem = &item;
        }
        if (kind == HEAP_INITIAL_AND_MIN || kind == HEAP_INITIAL) {
            out->initial = bytes;
            out->initialItem = &item;
        }
        if (kind == HEAP_INITIAL_AND_MIN || kind == HEAP_MIN) {
            out->minimum = bytes;
            out->minimumItem = &item;
        }
    }
    return true;
}

std::string named(const JvmOptionItem *item) { return item->text + " (" + item->origin + ")"; }

// The words of one option source split as the VM splits an environment
// variable's: at white space, quotes kept out.
void addWords(const char *text, const char *origin, std::vector<JvmOptionItem> *items)
{
    if (!text)
        return;
    std::string word;
    char quote = 0;
    for (const char *p = text;; ++p) {
        const char c = *p;
        if (c && quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c && !isspace(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (!word.empty())
            items->push_back({word, origin});
        word.clear();
        if (!c)
            break;
    }
}

std::string workingDirectoryProblem()
{
    char cwd[PATH_MAX];
    errno = 0;
    if (getcwd(cwd, sizeof cwd))
        return {};
    const int e = errno;
    std::string text = kCannotStart;
    text += "the application's current working directory cannot be determined (getcwd: ";
    text += strerror(e);
    if (e == ENOENT)
        text += "; the directory was removed after the application entered it";
    text += "), and the VM would end the application's process as it starts. "
            "Start the application in a directory that exists, or change to one before it connects";
    return text;
}
}  // namespace

bool jvmParseMemorySize(const char *text, uint64_t *bytes)
{
    if (!text || !isdigit(static_cast<unsigned char>(*text)))
        return false;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *rest = nullptr;
    errno = 0;
    const unsigned long long n = strtoull(text, &rest, hex ? 16 : 10);
    if (errno != 0 || rest == text || strlen(rest) > 1)
        return false;
    static const char kUnits[] = "kmgt";
    unsigned shift = 0;
    if (*rest) {
        const char *unit = strchr(kUnits, tolower(static_cast<unsigned char>(*rest)));
        if (!unit)
            return false;
        shift = 10 * static_cast<unsigned>(unit - kUnits + 1);
    }
    if (shift && n > (UINT64_MAX >> shift))
        return false;
    *bytes = static_cast<uint64_t>(n) << shift;
    return true;
}

std::string jvmHeapSizeProblem(const std::vector<JvmOptionItem> &items)
{
    HeapSizes h;
    if (!readHeapSizes(items, &h))
        return {};
    std::string what;
    std::string vmSays;
    // The VM's default collector (G1) cannot start in a heap of 2 MB either;
    // the others can, but the driver's work does not fit in it.
    if (h.maxItem && h.max < 2 * kMB) {
        what = "the maximum heap " + named(h.maxItem) + " is less than 2 MB";
        vmSays = "Too small maximum heap";
    } else if (h.maxItem && h.max == 2 * kMB) {
        what = "the maximum heap " + named(h.maxItem) + " is 2 MB";
        vmSays = "GC triggered before VM initialization completed";
    } else if (h.maxItem && h.initialItem && h.initial > h.max) {
        what = "the initial heap " + named(h.initialItem) + " is larger than the maximum heap " + named(h.maxItem);
        vmSays = "Initial heap size set to a larger value than the maximum heap size";
    } else if (h.maxItem && h.minimumItem && h.minimum > h.max) {
        what = "the minimum heap " + named(h.minimumItem) + " is larger than the maximum heap " + named(h.maxItem);
        vmSays = "Incompatible minimum and maximum heap sizes specified";
    } else if (h.initialItem && h.initial > 0 && h.initial < kMB) {
        what = "the initial heap " + named(h.initialItem) + " is less than 1 MB";
        vmSays = "Too small initial heap";
    } else if (h.minimumItem && h.minimum > 0 && h.minimum < kMB) {
        what = "the minimum heap " + named(h.minimumItem) + " is less than 1 MB";
        vmSays = "Too small minimum heap";
    } else {
        return {};
    }
    return kCannotStart + what + ", and with it the VM ends the application's process as it starts (\"" + vmSays +
           "\"). Change the heap options (-Xmx64m or more, or none)";
}

std::string jvmFatalStartReason(const std::vector<std::string> &options, const char *userOrigin)
{
    std::string why = workingDirectoryProblem();
    if (!why.empty())
        return why;
    // The VM reads JAVA_TOOL_OPTIONS before the options it is given and
    // _JAVA_OPTIONS after them.
    std::vector<JvmOptionItem> items;
    addWords(getenv("JAVA_TOOL_OPTIONS"), "JAVA_TOOL_OPTIONS", &items);
    for (const std::string &o : options)
        items.push_back({o, userOrigin ? userOrigin : "VM options"});
    addWords(getenv("_JAVA_OPTIONS"), "_JAVA_OPTIONS", &items);
    return jvmHeapSizeProblem(items);
}
