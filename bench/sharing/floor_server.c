/* The download floor for the sharing benchmark: the least a server can do that serves a file the
 * way the sharing service must, one request per connection and, per round of 16 KiB, a status call
 * on the path, a read into one 16 KiB buffer and a send of it. No parsing beyond the request line,
 * no limits, one connection at a time. Usage: floor_server PORT ROOT */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRound = 16384 };

static int send_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return -1;
    p += k;
    n -= (size_t)k;
  }
  return 0;
}

static void serve(int c, const char *root) {
  char head[8192];
  size_t got = 0;
  while (got < sizeof head - 1) {
    ssize_t k = recv(c, head + got, sizeof head - 1 - got, 0);
    if (k <= 0) return;
    got += (size_t)k;
    head[got] = '\0';
    if (strstr(head, "\r\n\r\n")) break;
  }
  char *sp = strchr(head, ' ');
  if (!sp) return;
  char *end = strchr(sp + 1, ' ');
  if (!end) return;
  *end = '\0';
  char path[4096];
  snprintf(path, sizeof path, "%s%s", root, sp + 1);
  int f = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (f < 0 || fstat(f, &st) != 0) {
    static const char nf[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    send_all(c, nf, sizeof nf - 1);
    if (f >= 0) close(f);
    return;
  }
  char buf[kRound];
  int n = snprintf(buf, sizeof buf, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %llu\r\n\r\n",
                   (unsigned long long)st.st_size);
  size_t used = (size_t)n;
  for (;;) {
    if (stat(path, &st) != 0) break;
    const size_t room = kRound - used;
    ssize_t r = read(f, buf + used, room);
    if (r < 0) break;
    used += (size_t)r;
    if (used > 0 && send_all(c, buf, used) != 0) break;
    if ((size_t)r < room) break; /* the end of the file */
    used = 0;
  }
  close(f);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PORT ROOT\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((unsigned short)atoi(argv[1]));
  if (bind(l, (struct sockaddr *)&a, sizeof a) != 0 || listen(l, 128) != 0) {
    perror("listen");
    return 1;
  }
  for (;;) {
    int c = accept4(l, NULL, NULL, SOCK_CLOEXEC);
    if (c < 0) continue;
    serve(c, argv[2]);
    close(c);
  }
}
