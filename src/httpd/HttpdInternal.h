#pragma once
// Settings of the web-server kit that only its own tests change.
#include "httpd.h"

// How long a connection may stay idle before its request head is complete (30 s by default).
void HttpdSetHeadTimeout(HttpdContext* ctx, int ms);
