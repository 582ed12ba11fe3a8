// The INI-file registry: each open parses the hive's file and keeps the
// values of the one section that names the key.
#include "platform/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// One value of an open key. Its name is empty for the default value, written "@" in the file. Its
// type is PL_REG_SZ, or PL_REG_EXPAND_SZ with the prefix taken off the text.
struct PL_RegValue {
    std::string name;
    std::string text;
    uint32_t type;
};

// An open key is a snapshot: its values are copied when it opens, so later edits of the file are
// not seen through it. hive and path let PL_RegOpenSubKey open keys relative to it.
struct PL_RegKey {
    PL_RegHive hive;
    std::string path;                 // below the hive, normalised
    std::vector<PL_RegValue> values;
};

namespace {

struct HiveName {
    PL_RegHive hive;
    const char *name;
};

// The only hives accepted; any other answers PL_ERROR_INVALID_PARAMETER. Their names are the first
// component of section headers, as in "[HKEY_LOCAL_MACHINE\Software\X]".
const HiveName kHives[] = {
    {PL_HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {PL_HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {PL_HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
};

// A value text starting with this prefix is stored as PL_REG_EXPAND_SZ without the prefix. For
// example, "expand:%HOME%/x" is kept as "%HOME%/x".
const char kExpandPrefix[] = "expand:";

const char *HiveText(PL_RegHive hive)
{
    for (const HiveName &h : kHives)
        if (h.hive == hive)
            return h.name;
    return nullptr;
}

// Only ASCII letters are folded; the bytes of other UTF-8 text must match exactly.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// True when key lies strictly below parent (both normalised).
bool IsBelow(const std::string &key, const std::string &parent)
{
    // With an empty parent, every non-empty key counts as below it.
    if (parent.empty())
        return !key.empty();
    // The backslash check keeps a sibling that shares a prefix from counting as a child. With
    // parent "H\A", the key "H\AB" fails because its character after "H\A" is 'B'.
    return key.size() > parent.size() && key[parent.size()] == '\\' &&
           SameText(key.substr(0, parent.size()), parent);
}

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Drops empty components: "\a\\b\" -> "a\b".
std::string NormalisePath(const std::string &p)
{
    std::string out;
    size_t i = 0;
    // Each step takes the text up to the next backslash. i jumps past j, so the step after the
    // last part ends the loop.
    while (i < p.size()) {
        size_t j = p.find('\\', i);
        if (j == std::string::npos)
            j = p.size();
        std::string part = p.substr(i, j - i);
        if (!part.empty()) {
            if (!out.empty())
                out += '\\';
            out += part;
        }
        i = j + 1;
    }
    return out;
}

// The override variable, when set and non-empty, names one file for every hive. The current user's
// file lies under HOME, and an unset HOME gives an empty path, which ReadFile answers with ENOENT.
// The other two hives share the system file.
std::string HiveFile(PL_RegHive hive)
{
    const char *over = std::getenv("KRS_REGISTRY_FILE");
    if (over && *over)
        return over;
    if (hive == PL_HKEY_CURRENT_USER) {
        const char *home = std::getenv("HOME");
        if (!home || !*home)
            return std::string();
        return std::string(home) + "/.kestrune/registry.ini";
    }
    return "/etc/kestrune/registry.ini";
}

// Reads the whole file; 0, or the errno of the failed open or read (ENOENT
// for no path).
int ReadFile(const std::string &path, std::string *out)
{
    if (path.empty())
        return ENOENT;
    FILE *f = std::fopen(path.c_str(), "rb");
    // fopen normally sets errno. ENOENT stands in when it did not, so a failed open never reads as
    // success.
    if (!f)
        return errno ? errno : ENOENT;
    char buf[4096];
    size_t n;
    // errno is cleared so that a value left by earlier code is not reported for a read error. A
    // read error with no errno set answers EIO.
    errno = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    // fread ends the loop both at end of file and on an error; ferror tells the two apart.
    const int err = std::ferror(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    return err;
}

// Names match without regard to case. A later line replaces the text and type of an earlier value
// but keeps its place, which fixes its index in PL_RegEnumValue.
void AddValue(std::vector<PL_RegValue> *values, std::string name, std::string text)
{
    uint32_t type = PL_REG_SZ;
    // A text shorter than the prefix compares unequal, so it stays PL_REG_SZ.
    if (text.compare(0, sizeof kExpandPrefix - 1, kExpandPrefix) == 0) {
        type = PL_REG_EXPAND_SZ;
        text.erase(0, sizeof kExpandPrefix - 1);
    }
    if (name == "@")
        name.clear();
    for (PL_RegValue &v : *values) {
        if (SameText(v.name, name)) {  // a later line wins
            v.text = std::move(text);
            v.type = type;
            return;
        }
    }
    values->push_back(PL_RegValue{std::move(name), std::move(text), type});
}

// Parses the file into key->values; true when the key (full path with its
// hive name) or a key below it has a section.
bool LoadKey(const std::string &content, const std::string &full,
             std::vector<PL_RegValue> *values)
{
    bool found = false;
    bool inKey = false;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        // Trim removes the '\r' of CRLF line ends. Lines starting with ';' or '#' are comments.
        std::string line = Trim(content.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            // A header without ']' ends the current section, so the lines after it are not added
            // to the key.
            if (close == std::string::npos) {
                inKey = false;
                continue;
            }
            // rfind takes the last ']', so "[a]b]" names the section "a]b".
            std::string section = NormalisePath(Trim(line.substr(1, close - 1)));
            // A key's section may appear more than once. The values of every matching section are
            // merged, and later lines win through AddValue.
            inKey = SameText(section, full);
            // A key exists even when only sections below it exist. "HKEY_CLASSES_ROOT\A" opens
            // with no values when the file has just "[HKEY_CLASSES_ROOT\A\B]".
            if (inKey || IsBelow(section, full))
                found = true;
            continue;
        }
        if (!inKey)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        AddValue(values, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return found;
}

long OpenPath(PL_RegHive hive, const std::string &sub, PL_HKEY *key)
{
    const char *hiveName = HiveText(hive);
    if (!hiveName)
        return PL_ERROR_INVALID_PARAMETER;
    std::string content;
    // The whole file is read and parsed at each open. A missing file and a missing key both answer
    // PL_ERROR_FILE_NOT_FOUND.
    if (ReadFile(HiveFile(hive), &content) != 0)
        return PL_ERROR_FILE_NOT_FOUND;
    std::string path = NormalisePath(sub);
    // An empty subkey opens the hive itself, the section named by the hive name alone.
    std::string full = path.empty() ? std::string(hiveName) : std::string(hiveName) + "\\" + path;
    std::vector<PL_RegValue> values;
    if (!LoadKey(content, full, &values))
        return PL_ERROR_FILE_NOT_FOUND;
    // The caller owns the key and frees it with PL_RegCloseKey. A failed allocation throws, and
    // the public callers turn that into PL_ERROR_OUTOFMEMORY.
    PL_RegKey *k = new PL_RegKey{hive, std::move(path), std::move(values)};
    *key = k;
    return PL_ERROR_SUCCESS;
}

// Copies text with its terminator into data under the size rules of
// PL_RegQueryValue.
long CopyOut(const std::string &text, char *data, uint32_t *size)
{
    // need counts the terminator and must fit in 32 bits.
    if (text.size() + 1 > UINT32_MAX)
        return PL_ERROR_OUTOFMEMORY;
    const uint32_t need = static_cast<uint32_t>(text.size() + 1);
    // For "abc", need is 4. With null data, *size becomes 4 and the call succeeds. With *size 2,
    // data becomes "" and the answer is PL_ERROR_MORE_DATA with *size 4. With *size 4 or more, all
    // 4 bytes are copied.
    if (!data) {
        *size = need;
        return PL_ERROR_SUCCESS;
    }
    if (*size < need) {
        if (*size > 0)
            data[0] = '\0';
        *size = need;
        return PL_ERROR_MORE_DATA;
    }
    std::memcpy(data, text.c_str(), need);
    *size = need;
    return PL_ERROR_SUCCESS;
}

std::string Expand(const std::string &src)
{
    std::string out;
    size_t i = 0;
    while (i < src.size()) {
        // With HOME set to "/h", "%HOME%/x" becomes "/h/x". An unset name is kept whole with its
        // signs, and a '%' with no closing one, as in "50%", is copied unchanged with the rest of
        // the text.
        size_t open = src.find('%', i);
        if (open == std::string::npos) {
            out.append(src, i, std::string::npos);
            break;
        }
        size_t close = src.find('%', open + 1);
        if (close == std::string::npos) {
            out.append(src, i, std::string::npos);
            break;
        }
        out.append(src, i, open - i);
        std::string name = src.substr(open + 1, close - open - 1);
        // "%%" has an empty name and is kept as "%%"; both signs are consumed, so the next search
        // starts after them.
        const char *val = name.empty() ? nullptr : std::getenv(name.c_str());
        if (val) {
            out += val;
            i = close + 1;
        } else {
            out.append(src, open, close - open + 1);  // unknown: kept whole
            i = close + 1;
        }
    }
    return out;
}

}  // namespace

long PL_RegOpenKey(PL_RegHive hive, const char *subKey, PL_HKEY *key)
{
    if (!key)
        return PL_ERROR_INVALID_PARAMETER;
    *key = nullptr;
    try {
        return OpenPath(hive, subKey ? subKey : "", key);
    } catch (...) {
        return PL_ERROR_OUTOFMEMORY;
    }
}

long PL_RegOpenSubKey(PL_HKEY parent, const char *subKey, PL_HKEY *key)
{
    if (!key)
        return PL_ERROR_INVALID_PARAMETER;
    *key = nullptr;
    if (!parent)
        return PL_ERROR_INVALID_PARAMETER;
    try {
        // OpenPath normalises the joined path, so a null or empty subkey reopens the parent
        // itself. A root parent's empty path leaves a leading backslash, which is dropped.
        return OpenPath(parent->hive, parent->path + "\\" + (subKey ? subKey : ""), key);
    } catch (...) {
        return PL_ERROR_OUTOFMEMORY;
    }
}

long PL_RegQueryValue(PL_HKEY key, const char *name, uint32_t *type, char *data,
                      uint32_t *size)
{
    if (!key || !size)
        return PL_ERROR_INVALID_PARAMETER;
    try {
        // A null name asks for the default value, whose stored name is empty.
        const std::string wanted = name ? name : "";
        for (const PL_RegValue &v : key->values) {
            if (!SameText(v.name, wanted))
                continue;
            if (type)
                *type = v.type;
            // Expansion happens at each query, so it uses the environment as it is then. The type
            // still reports PL_REG_EXPAND_SZ even though the text given back is already expanded.
            return CopyOut(v.type == PL_REG_EXPAND_SZ ? Expand(v.text) : v.text, data, size);
        }
    } catch (...) {
        return PL_ERROR_OUTOFMEMORY;
    }
    return PL_ERROR_FILE_NOT_FOUND;
}

long PL_RegEnumValue(PL_HKEY key, uint32_t index, char *name, uint32_t *nameSize)
{
    if (!key || !nameSize)
        return PL_ERROR_INVALID_PARAMETER;
    // Indexes follow the order in which names first appeared in the key's sections.
    if (index >= key->values.size())
        return PL_ERROR_NO_MORE_ITEMS;
    return CopyOut(key->values[index].name, name, nameSize);
}

std::string PL_RegHiveFile(PL_RegHive hive) { return HiveFile(hive); }

// The whole file is read only to learn whether it can be read: 0 when it can, otherwise the errno
// of the open or the read.
int PL_RegHiveFileError(PL_RegHive hive)
{
    try {
        std::string content;
        return ReadFile(HiveFile(hive), &content);
    } catch (...) {
        return ENOMEM;
    }
}

long PL_RegCloseKey(PL_HKEY key)
{
    if (!key)
        return PL_ERROR_INVALID_PARAMETER;
    delete key;
    return PL_ERROR_SUCCESS;
}

uint32_t PL_ExpandEnvStrings(const char *src, char *dst, uint32_t size)
{
    if (!src)
        return 0;
    try {
        // The answer is the size the expanded text needs, terminator included, whether or not it
        // fit. A caller compares it with size to learn whether dst holds the text. 0 means a null
        // source or a failed allocation.
        std::string text = Expand(src);
        uint32_t sz = size;
        CopyOut(text, dst, &sz);
        return sz;
    } catch (...) {
        return 0;
    }
}
