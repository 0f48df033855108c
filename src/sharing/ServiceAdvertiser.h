#pragma once
// Advertises the share server by DNS Service Discovery as "_quillbox._tcp" on its port.
#include <dns_sd.h>

#include <cstdint>

namespace qb {

class ServiceAdvertiser {
 public:
  explicit ServiceAdvertiser(uint16_t port);
  ~ServiceAdvertiser();

  // Registers once; a failure is only written to the console. Always true.
  bool Register();
  void Unregister();

  static void DNSSD_API RegisterReply(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
                                      const char* name, const char* type, const char* domain, void* context);

 private:
  uint16_t mPort;
  bool mRegistered = false;
  DNSServiceRef mServiceRef = nullptr;
};

}  // namespace qb
