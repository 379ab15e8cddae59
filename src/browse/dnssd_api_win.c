/* The platform's DNS-SD service library on Windows, loaded at run time.
 *
 * The library comes with the DNS-SD service and sits in the system folder;
 * it is loaded from there only (never from the current or the program's
 * folder, where another DLL of that name could be planted), once, on the
 * first call. Without it, or without one of its functions, every call fails
 * as when the service is not running. */
#include "browse/dnssd_api.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stddef.h>

/* A plain file name; the search flag in load decides which folder it is taken from. */
#define DNSSD_LIBRARY L"dnssd.dll"

/* Pointer types matching the declarations in dnssd_api.h, so each wrapper can forward its
   arguments unchanged. */
typedef DNSServiceErrorType(DNSSD_API *browse_fn)(
	DNSServiceRef *, DNSServiceFlags, uint32_t, const char *, const char *, DNSServiceBrowseReply, void *);
typedef DNSServiceErrorType(DNSSD_API *resolve_fn)(DNSServiceRef *, DNSServiceFlags, uint32_t, const char *,
	const char *, const char *, DNSServiceResolveReply, void *);
typedef DNSServiceErrorType(DNSSD_API *register_fn)(DNSServiceRef *, DNSServiceFlags, uint32_t, const char *,
	const char *, const char *, const char *, uint16_t, uint16_t, const void *, DNSServiceRegisterReply, void *);
typedef int(DNSSD_API *sock_fd_fn)(DNSServiceRef);
typedef DNSServiceErrorType(DNSSD_API *process_fn)(DNSServiceRef);
typedef void(DNSSD_API *deallocate_fn)(DNSServiceRef);
typedef DNSServiceErrorType(DNSSD_API *full_name_fn)(char *, const char *, const char *, const char *);
typedef DNSServiceErrorType(DNSSD_API *reconfirm_fn)(
	DNSServiceFlags, uint32_t, const char *, uint16_t, uint16_t, uint16_t, const void *);

/* Loader state shared by every wrapper: tried is set on the first load call, module stays NULL
   after any failure, and the function pointers are called only while module is non-NULL. */
static struct
{
	bool tried;
	HMODULE module;
	browse_fn browse;
	resolve_fn resolve;
	register_fn register_service;
	sock_fd_fn sock_fd;
	process_fn process;
	deallocate_fn deallocate;
	full_name_fn full_name;
	reconfirm_fn reconfirm;
} g;

/* GetProcAddress hands out a generic function pointer. */
#define LOOKUP(field, name) ((g.field = (__typeof__(g.field))(void (*)(void))GetProcAddress(g.module, name)) != NULL)

/* The load is attempted once; later calls only report the first outcome, so a library that appears
   after a failed attempt is not seen by this process. */
static bool load(void)
{
	if (g.tried)
	{
		return g.module != NULL;
	}
	g.tried = true;
	/* LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system folder. */
	g.module = LoadLibraryExW(DNSSD_LIBRARY, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
	if (!g.module)
	{
		return false;
	}
	/* The && chain stops at the first missing export; all eight must resolve or the library counts
	   as absent. */
	bool all = LOOKUP(browse, "DNSServiceBrowse") && LOOKUP(resolve, "DNSServiceResolve") &&
		LOOKUP(register_service, "DNSServiceRegister") && LOOKUP(sock_fd, "DNSServiceRefSockFD") &&
		LOOKUP(process, "DNSServiceProcessResult") && LOOKUP(deallocate, "DNSServiceRefDeallocate") &&
		LOOKUP(full_name, "DNSServiceConstructFullName") && LOOKUP(reconfirm, "DNSServiceReconfirmRecord");
	if (!all)
	{
		/* Unloading after a partial lookup leaves module NULL, so every wrapper takes its failure
		   branch instead of calling through a half-filled table. */
		FreeLibrary(g.module);
		g.module = NULL;
	}
	return g.module != NULL;
}

bool dnssd_api_available(void)
{
	return load();
}

DNSServiceErrorType DNSSD_API DNSServiceBrowse(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t if_index,
	const char *type, const char *domain, DNSServiceBrowseReply reply, void *context)
{
	/* Each wrapper forwards to the loaded export, or returns kDNSServiceErr_ServiceNotRunning when
	   the library or one of its functions could not be loaded. */
	return load() ? g.browse(ref, flags, if_index, type, domain, reply, context) : kDNSServiceErr_ServiceNotRunning;
}

DNSServiceErrorType DNSSD_API DNSServiceResolve(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t if_index,
	const char *name, const char *type, const char *domain, DNSServiceResolveReply reply, void *context)
{
	return load() ? g.resolve(ref, flags, if_index, name, type, domain, reply, context)
				  : kDNSServiceErr_ServiceNotRunning;
}

DNSServiceErrorType DNSSD_API DNSServiceRegister(DNSServiceRef *ref, DNSServiceFlags flags, uint32_t if_index,
	const char *name, const char *type, const char *domain, const char *host, uint16_t port, uint16_t txt_len,
	const void *txt, DNSServiceRegisterReply reply, void *context)
{
	return load()
		? g.register_service(ref, flags, if_index, name, type, domain, host, port, txt_len, txt, reply, context)
		: kDNSServiceErr_ServiceNotRunning;
}

int DNSSD_API DNSServiceRefSockFD(DNSServiceRef ref)
{
	/* No library means no socket, reported as -1 like a reference that has none. */
	return load() ? g.sock_fd(ref) : -1;
}

DNSServiceErrorType DNSSD_API DNSServiceProcessResult(DNSServiceRef ref)
{
	return load() ? g.process(ref) : kDNSServiceErr_ServiceNotRunning;
}

void DNSSD_API DNSServiceRefDeallocate(DNSServiceRef ref)
{
	/* Deallocation has no result to report, so without the library it does nothing. */
	if (load())
	{
		g.deallocate(ref);
	}
}

DNSServiceErrorType DNSSD_API DNSServiceConstructFullName(
	char *full_name, const char *service, const char *type, const char *domain)
{
	return load() ? g.full_name(full_name, service, type, domain) : kDNSServiceErr_ServiceNotRunning;
}

DNSServiceErrorType DNSSD_API DNSServiceReconfirmRecord(DNSServiceFlags flags, uint32_t if_index, const char *full_name,
	uint16_t rr_type, uint16_t rr_class, uint16_t rd_len, const void *rdata)
{
	return load() ? g.reconfirm(flags, if_index, full_name, rr_type, rr_class, rd_len, rdata)
				  : kDNSServiceErr_ServiceNotRunning;
}
