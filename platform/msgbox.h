// Message boxes: there is no desktop, so a "box" is a line of text.  Once
// the driver has started, the line goes to the writer the start-up names
// (the driver's log); before that (a library load that fails) it goes to
// the standard error stream.  Whether a box is shown at all (owner window,
// quiet mode) is the caller's decision.
#pragma once
#include <cstdint>

// Box styles the driver passes (kept for the caller's records; a line looks
// the same for each).
constexpr uint32_t PL_MB_OK = 0x0;
constexpr uint32_t PL_MB_ICONSTOP = 0x10;
constexpr uint32_t PL_MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t PL_MB_ICONINFORMATION = 0x40;

// The answer of a box that was "shown".
constexpr int PL_IDOK = 1;

// Takes the caption and text of a box (never null).
typedef void (*PL_MessageBoxWriter)(const char *caption, const char *text);

// Names the writer of every later box; null gives boxes back to the
// standard error stream.
void PL_SetMessageBoxWriter(PL_MessageBoxWriter writer);

// Hands caption and text to the writer, or without one writes
// "<caption>: <text>" as one line to the standard error stream; answers
// PL_IDOK.  Null texts count as empty.
int PL_MessageBox(void *owner, const char *text, const char *caption, uint32_t style);
