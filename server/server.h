// Info number upload: publishes one number to a remote machine.
#ifndef ROBOT_SERVER_SERVER_H
#define ROBOT_SERVER_SERVER_H

// Writes number as "%d\n" to "info_number.data" in the working directory,
// then copies that file with scp to "./info/" of the destination named by
// the environment variable INFO_UPLOAD_DEST, read at each call.
//
// INFO_UPLOAD_DEST has the form user@host. user and host are made of
// letters, digits, '.', '_' and '-' and do not begin with '-'; host may also
// be an IPv6 address in brackets, such as [fd00::2].
//
// scp is run as "scp -o BatchMode=yes -o ConnectTimeout=10
// -o ServerAliveInterval=10 -o ServerAliveCountMax=3 -- info_number.data
// DEST:./info/": it never asks for a password, and a destination that does
// not answer, or stops answering, ends it with status 255 (within 10 s when
// the connection or the handshake stalls, about 30 s when the copy does).
//
// Returns -1 when the file cannot be opened (no copy), or when the
// destination is missing or not accepted (the file is written, no copy).
// Otherwise the wait status of scp, as system() would give it for the same
// command: 127 << 8 when there is no scp, 126 << 8 when it cannot be run.
// The file stays in place. Blocks until scp ends.
int server_info_number(int number);

#endif
