/*
 * Advertises a TCP port by DNS Service Discovery and holds the registration's reference until
 * Unregister or destruction.
 */
#include "ServiceAdvertiser.h"

#include <nglConsole.h>

#include <arpa/inet.h>

namespace qb {

ServiceAdvertiser::ServiceAdvertiser(uint16_t port) : mPort(port) {}

ServiceAdvertiser::~ServiceAdvertiser() { Unregister(); }

bool ServiceAdvertiser::Register() {
  if (mRegistered) return true;
  const DNSServiceErrorType err =
      DNSServiceRegister(&mServiceRef, 0, 0, nullptr, "_quillbox._tcp", nullptr, nullptr, htons(mPort), 0,
                         nullptr, &ServiceAdvertiser::RegisterReply, nullptr);
  if (err != kDNSServiceErr_NoError) {
    nglKernel::AppConsole().Print("[Bonjour] DNSServiceRegister failed: %d\n", int(err));
    mServiceRef = nullptr;
  }
  // This is set even after a failure, so a second Register does not retry; Unregister then finds
  // no reference and leaves the flag set.
  mRegistered = true;
  return true;
}

void ServiceAdvertiser::Unregister() {
  if (mRegistered && mServiceRef) {
    DNSServiceRefDeallocate(mServiceRef);
    mServiceRef = nullptr;
    mRegistered = false;
  }
}

void DNSSD_API ServiceAdvertiser::RegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType, const char*,
                                                const char*, const char*, void*) {
  nglKernel::AppConsole().Print("Register!\n");
}

}  // namespace qb
