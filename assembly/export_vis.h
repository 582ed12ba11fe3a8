// Which of the wrappers a library exports: quorvexa the narrow names of the
// functions with text, quorvexw their W names and their narrow names too
// (taking and giving text in the process's code set, for the Driver Manager
// and the applications that call them), and the functions without text both.
// Compiled once per library with KRS_UNICODE_BUILD.
#pragma once

#ifndef KRS_UNICODE_BUILD
#error "KRS_UNICODE_BUILD must be defined"
#endif

#define KRS_VIS_EXPORT __attribute__((visibility("default")))
#define KRS_VIS_HIDDEN __attribute__((visibility("hidden")))

#define KRS_VIS_NARROW_TEXT KRS_VIS_EXPORT
#if KRS_UNICODE_BUILD
#define KRS_VIS_WIDE_TEXT KRS_VIS_EXPORT
#else
#define KRS_VIS_WIDE_TEXT KRS_VIS_HIDDEN
#endif

// Visibility of the narrow form by the row's text flag.
#define KRS_VIS_0 KRS_VIS_EXPORT
#define KRS_VIS_1 KRS_VIS_NARROW_TEXT
