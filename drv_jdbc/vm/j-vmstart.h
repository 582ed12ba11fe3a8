// What would make the Java VM's start end the application's process, seen
// before the driver creates it.  HotSpot 17 gives a JNI error code for most
// options it refuses, but a few starts it ends with exit(1) ("Error occurred
// during initialization of VM"): a current working directory that getcwd
// cannot give (the system properties' initialisation throws), and heap sizes
// below its minimums or at odds with each other.  Those are checked here so
// that the connect fails with the driver's own diagnostic and the VM can
// still be created later in the process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One heap-size item of the VM's options and where it came from
// ("KRS_JVM_OPTS", "JAVA_TOOL_OPTIONS" ...), in the order the VM reads them.
struct JvmOptionItem {
    std::string text;
    std::string origin;
};

// The heap-size texts of the VM's options: digits (or 0x and hex digits)
// with an optional k, m, g or t (either case); false for anything else.
bool jvmParseMemorySize(const char *text, uint64_t *bytes);

// Why the heap sizes the items give (the last of each kind counts, as in the
// VM) make the VM end the process as it starts; empty when they do not, and
// when an item is one the VM refuses with a JNI error instead.
std::string jvmHeapSizeProblem(const std::vector<JvmOptionItem> &items);

// The diagnostic text for a VM that the driver must not create because its
// start would end the process (the current working directory, the heap
// sizes of the driver's options and of JAVA_TOOL_OPTIONS and _JAVA_OPTIONS,
// which the VM reads too); empty when nothing of that is seen.
// `options` are the driver's own, `userOrigin` names where the user's came
// from.
std::string jvmFatalStartReason(const std::vector<std::string> &options, const char *userOrigin);
