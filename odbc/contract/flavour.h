// Which of the two deliverables this code runs in.  The value comes from the
// flavour object linked into each library (and into each test).
#pragma once

extern const int krs_unicode_build;
// The deliverable's file name as the build names it ("libquorvexw.so").
extern const char krs_library_file[];

inline bool KRS_IsUnicodeBuild() { return krs_unicode_build != 0; }
