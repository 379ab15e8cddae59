/* The DNS-SD programming interface that medianet_dnssd calls on Windows.
 *
 * The platform's DNS-SD service library is a separate DLL that may be
 * missing: the few calls used here are declared below and reach the library
 * through dnssd_api_win.c, which loads it at run time. Without it every call
 * fails with kDNSServiceErr_ServiceNotRunning. */
#ifndef DNSSD_API_H
#define DNSSD_API_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DNSSD_API __stdcall

typedef struct dnssd_service_ref *DNSServiceRef;
typedef uint32_t DNSServiceFlags;
typedef int32_t DNSServiceErrorType;

enum
{
	kDNSServiceErr_NoError = 0,
	kDNSServiceErr_ServiceNotRunning = -65563
};

typedef void(DNSSD_API *DNSServiceBrowseReply)(DNSServiceRef ref, DNSServiceFlags flags, uint32_t if_index,
	DNSServiceErrorType error, const char *name, const char *type, const char *domain, void *context);

typedef void(DNSSD_API *DNSServiceResolveReply)(DNSServiceRef ref, DNSServiceFlags flags, uint32_t if_index,
	DNSServiceErrorType error, const char *full_name, const char *host_target, uint16_t port, uint16_t txt_len,
	const unsigned char *txt, void *context);

typedef void(DNSSD_API *DNSServiceRegisterReply)(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
	const char *name, const char *type, const char *domain, void *context);

DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t if_index,
	const char *type, const char *domain, DNSServiceBrowseReply reply, void *context);

DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t if_index,
	const char *name, const char *type, const char *domain, DNSServiceResolveReply reply, void *context);

DNSServiceErrorType DNSSD_API DNSServiceRegister(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t if_index,
	const char *name, const char *type, const char *domain, const char *host, uint16_t port, uint16_t txt_len,
	const void *txt, DNSServiceRegisterReply reply, void *context);

/* The reference's socket, -1 when there is none. */
int DNSSD_API DNSServiceRefSockFD(DNSServiceRef ref);

DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef ref);

void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef ref);

DNSServiceErrorType DNSSD_API DNSServiceConstructFullName(
	char *full_name, const char *service, const char *type, const char *domain);

DNSServiceErrorType DNSSD_API DNSServiceReconfirmRecord(DNSServiceFlags flags, uint32_t if_index, const char *full_name,
	uint16_t rr_type, uint16_t rr_class, uint16_t rd_len, const void *rdata);

/* Whether the DNS-SD library is there. */
bool dnssd_api_available(void);

#ifdef __cplusplus
}
#endif

#endif
