// Statements that would change the session's client_encoding: the JDBC
// driver exchanges text with the server in UTF8 only and ends the connection
// when the server reports another encoding, so the driver refuses them before
// they reach the server.  Statement text that is not valid in the code set
// it is decoded in would reach the server changed: it is refused as well.
#pragma once

struct ErrChain;

// Whether the text holds a statement that sets client_encoding to anything
// but UTF8 (SET [SESSION|LOCAL] client_encoding, SET NAMES,
// set_config('client_encoding', ...)); comments and quoted texts are skipped.
bool drvChangesClientEncoding(const char *sql);

// 0, or ERR_NOT_CAPABLE (S1C00) with its message posted on the chain when the
// text would change client_encoding.
int drvRefuseEncodingChange(const char *sql, ErrChain *chain);

// 0, or ERR_CHARACTER_NOT_IN_REPERTOIRE (22021) with its message posted on the
// chain when the statement text is not valid in the form it goes to Java in
// (string mode `mode`: UTF-8, or the ANSI code set), so that no text the
// server would run changed is sent.
int drvRefuseInvalidText(const char *sql, int mode, ErrChain *chain);
