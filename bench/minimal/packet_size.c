/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The least a program can do to ask the service for its packet size: connect to its socket,
 * send the call's 16-byte header (getRecordPacketSize, no body), read the reply and print it.
 * The baseline of `panelsquire packet-size`'s whole process.
 *   minimal_packet_size SOCKET_DIR
 */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Through the directory's descriptor, as a socket path may be longer than sun_path.
    const int dir = open(argv[1], O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 3;
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof(address.sun_path),
             "/proc/self/fd/%d/vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire-"
             "PanelSquireService",
             dir);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) return 3;
    const uint32_t request[4] = {8, 0, 0, 0};  // code, flags, body size (64 bits)
    if (send(fd, request, sizeof(request), MSG_NOSIGNAL) != (ssize_t)sizeof(request)) return 3;
    uint8_t reply[64];
    const ssize_t got = recv(fd, reply, sizeof(reply), 0);
    if (got < 24) return 1;
    uint32_t size;
    memcpy(&size, reply + 20, sizeof(size));
    printf("packetSize: %u\nok: true\n", size);
    return 0;
}
